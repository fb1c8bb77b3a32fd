// How many pixels an image has per unit of length, as the formats that carry it say:
// TIFF's rationals per inch or centimetre, PNG's pixels per metre. Netpbm and bare
// JBIG carry none.
#pragma once

#include <cstdint>
#include <string>

struct Resolution {
    enum class Unit : uint8_t { None, Inch, Centimetre };
    Unit unit = Unit::None;  // None: not known (an aspect ratio alone counts as not known)
    // Pixels per unit as the fraction num / den (den > 0), across and down.
    uint32_t xNum = 0, xDen = 1, yNum = 0, yDen = 1;
    bool known() const { return unit != Unit::None; }
};

// N dots per inch both ways.
inline Resolution dotsPerInch(uint32_t dpi) {
    Resolution r;
    r.unit = Resolution::Unit::Inch;
    r.xNum = r.yNum = dpi;
    return r;
}

// Pixels per metre (PNG's pHYs), rounded; 0 when not known or out of range.
uint32_t pixelsPerMetre(const Resolution& r, bool across);
// From PNG's pixels per metre: whole dots per inch where the figures are (7874 is
// 200 dpi to within rounding), else pixels per centimetre as ppm / 100.
Resolution fromPixelsPerMetre(uint32_t x, uint32_t y);
// "200 dpi", "200 x 100 dpi", "78.74 pixels per cm", "none".
std::string resolutionText(const Resolution& r);
