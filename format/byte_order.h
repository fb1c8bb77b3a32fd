// Bytes of a row or a stream read as numbers in the stream's order, most significant
// byte first, whatever the machine's own; four-byte copies make no alignment demand.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a machine of mixed byte order");

// Bytes 4j .. 4j + 3 of a row of `bytes` bytes as one word, byte 4j in the top 8 bits:
// pixels 32j .. 32j + 31, pixel 32j in bit 31. Bytes past the row, and every byte of a
// null row or of j < 0, are 0.
// (Written out in one function: the adaptive pixel's counting loop, its user, keeps its
// compiled form only so.)
inline uint32_t bigEndianRowWord(const uint8_t* row, uint32_t bytes, int64_t j) {
    if (!row || j < 0) return 0;
    const uint64_t at = uint64_t(j) * 4;
    if (at + 4 <= bytes) {
        uint32_t v;
        std::memcpy(&v, row + at, 4);
        if constexpr (std::endian::native == std::endian::big) {
            return v;
        } else {
#if defined(__GNUC__)
            return __builtin_bswap32(v);
#else
            return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
#endif
        }
    }
    uint32_t v = 0;
    for (uint64_t k = at; k < at + 4; ++k) v = (v << 8) | (k < bytes ? row[k] : 0u);
    return v;
}
