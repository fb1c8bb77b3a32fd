/*
 * Converts between PNG's whole pixels per metre and fractions per inch or centimetre, and words a
 * resolution for messages. Going to metres rounds, so coming back looks for a whole number of dots
 * per inch close by before it settles for centimetres. An unknown unit or a zero denominator ends
 * as 0 pixels per metre.
 */
#include "host/images/resolution.h"

#include <cmath>
#include <cstdio>

namespace {

double perUnit(const Resolution& r, bool across) {
    const uint32_t num = across ? r.xNum : r.yNum, den = across ? r.xDen : r.yDen;
    return den == 0 ? 0.0 : double(num) / double(den);
}

// A whole number of dots per inch that ppm pixels per metre stand for, or 0.
uint32_t wholeDpi(uint32_t ppm) {
    // 2835 pixels per metre give 72.009, near enough to 72; 3000 give 76.2, which is no whole
    // figure.
    const double dpi = double(ppm) * 0.0254;
    const double rounded = std::floor(dpi + 0.5);
    // PNG rounds to whole pixels per metre: one pixel per metre is 0.0254 dpi.
    return rounded >= 1 && std::fabs(dpi - rounded) < 0.02 ? uint32_t(rounded) : 0;
}

std::string figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    // The point ends the stripping, so zeros before it stay: 200.00 becomes 200, and 78.50 becomes
    // 78.5.
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

uint32_t pixelsPerMetre(const Resolution& r, bool across) {
    const double metresPerUnit = r.unit == Resolution::Unit::Inch ? 0.0254 : r.unit == Resolution::Unit::Centimetre ? 0.01 : 0.0;
    if (metresPerUnit == 0.0) return 0;
    const double ppm = std::floor(perUnit(r, across) / metresPerUnit + 0.5);
    // The upper bound is the largest four-byte integer PNG allows.
    return ppm >= 1 && ppm <= 2147483647.0 ? uint32_t(ppm) : 0;
}

Resolution fromPixelsPerMetre(uint32_t x, uint32_t y) {
    Resolution r;
    if (x == 0 || y == 0) return r;
    const uint32_t dx = wholeDpi(x), dy = wholeDpi(y);
    // Both axes share one unit, so a single axis without a whole dpi sends both to centimetres:
    // 3000 becomes 3000 / 100, that is 30 per cm.
    if (dx != 0 && dy != 0) {
        r.unit = Resolution::Unit::Inch;
        r.xNum = dx;
        r.yNum = dy;
    } else {
        r.unit = Resolution::Unit::Centimetre;
        r.xNum = x;
        r.yNum = y;
        r.xDen = r.yDen = 100;
    }
    return r;
}

std::string resolutionText(const Resolution& r) {
    if (!r.known()) return "none";
    const std::string unit = r.unit == Resolution::Unit::Inch ? " dpi" : " pixels per cm";
    const std::string x = figure(perUnit(r, true)), y = figure(perUnit(r, false));
    return (x == y ? x : x + " x " + y) + unit;
}
