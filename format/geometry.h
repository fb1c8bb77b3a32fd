// Layer and stripe sizes, and the halvings that bring a full size down to a
// requested one; the same rules for writing and for reading.
#pragma once

#include <cmath>
#include <cstdint>

// The ceiling of x / 2^n on unsigned 32-bit integers; 1 for any x > 0 when n >= 32.
inline uint32_t ceilShift(uint32_t x, uint32_t n) {
    if (n >= 32) return x != 0 ? 1 : 0;
    return (x >> n) + ((x & ((uint32_t(1) << n) - 1)) != 0 ? 1 : 0);
}

// Bytes of a one-bit row of w pixels.
inline uint32_t bytesPerRow(uint32_t w) { return (w >> 3) + ((w & 7) != 0 ? 1 : 0); }

// How many halvings bring full down to about requested (0 counts as 1); -1 for full 0.
// Inline, so that the host takes the same rule from this header without linking the
// codec; every caller is built with SSE2 floating point, which rounds as written.
inline int32_t reductionsForSize(uint32_t full, uint32_t requested) {
    double wanted = double(requested);
    if (wanted < 1.0) wanted = 1.0;
    const double q = double(full) / wanted;
    const double t = std::trunc(q);
    const float f = float(q);
    const float g = float(t);
    // A quotient no more than 0.05 above a whole number counts as that number (the
    // smaller and the larger of f and g: f is never below g, t being at most q).
    const float v = (std::fabs(double(f) - t) <= 0.05) ? g : f;
    const double c = std::ceil(double(v));
    int e = 0;
    std::frexp(c, &e);
    return e - 1;
}

// Layer d of an image whose layer `top` is XD x YD: XD and YD halved top - d times
// (rounded up); its stripes hold L0 * 2^d rows.
struct LayerGeometry {
    uint32_t width;         // pixels per row
    uint32_t height;        // rows
    uint32_t bpl;           // bytes per row
    uint32_t stripeHeight;  // rows per stripe
};

// Rows per stripe of layer d: L0 * 2^d. From 2^16 on a stripe holds more rows than
// any layer can have, so larger values are capped there (no shift goes past 31).
inline uint32_t stripeHeightOf(uint32_t L0, uint32_t d) {
    if (d >= 16) return 0x10000;
    return L0 << d;  // L0 <= 65535: at most 2^31
}

inline LayerGeometry layerGeometry(uint32_t XD, uint32_t YD, uint32_t top, uint32_t L0, uint32_t d) {
    LayerGeometry g;
    g.width = ceilShift(XD, top - d);
    g.height = ceilShift(YD, top - d);
    g.bpl = bytesPerRow(g.width);
    g.stripeHeight = stripeHeightOf(L0, d);
    return g;
}

// Stripes per layer: the count of layer 0.
inline uint32_t stripeCountFor(uint32_t YD, uint32_t top, uint32_t L0) {
    const uint32_t lowest = ceilShift(YD, top);
    return lowest / L0 + (lowest % L0 != 0 ? 1 : 0);
}

// The first row of stripe s in a layer whose stripes hold h rows, capped so that it
// never wraps; a stripe past the layer's end has no rows.
inline uint32_t stripeFirstRow(uint32_t s, uint32_t h) {
    const uint64_t row = uint64_t(s) * h;
    return row > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(row);
}

// Rows of a stripe that starts at firstRow in a layer of height rows and holds up to
// stripeHeight rows; 0 for a stripe past the layer's end.
inline uint32_t stripeRows(uint32_t firstRow, uint32_t stripeHeight, uint32_t height) {
    if (firstRow >= height) return 0;
    const uint32_t left = height - firstRow;
    return left < stripeHeight ? left : stripeHeight;
}
