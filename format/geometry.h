// Layer sizes and the halvings that bring a full size down to a requested one.
#pragma once

#include <cstdint>

// The ceiling of x / 2^n on unsigned 32-bit integers; 1 for any x > 0 when n >= 32.
inline uint32_t ceilShift(uint32_t x, uint32_t n) {
    if (n >= 32) return x != 0 ? 1 : 0;
    return (x >> n) + ((x & ((uint32_t(1) << n) - 1)) != 0 ? 1 : 0);
}

// Bytes of a one-bit row of w pixels.
inline uint32_t bytesPerRow(uint32_t w) { return (w >> 3) + ((w & 7) != 0 ? 1 : 0); }

// How many halvings bring full down to about requested (0 counts as 1); -1 for full 0.
int32_t reductionsForSize(uint32_t full, uint32_t requested);
