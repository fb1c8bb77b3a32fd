// Values of P bits packed in rows, most significant bit first (the first pixel in the
// top bits of the first byte): the form of the library's packed rows and of the host's
// bitmaps, written once for both.
#pragma once

#include <cstdint>

// The count bits (at most 32) from bit `bit` of row on, the first the value's highest.
inline uint32_t packedBitsAt(const uint8_t* row, uint64_t bit, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i, ++bit) value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return value;
}

// Sets the 1 bits of value's low count bits from bit `bit` of row on (the row's bits
// there are 0: rows are filled from a zeroed start).
inline void orPackedBits(uint8_t* row, uint64_t bit, uint32_t count, uint32_t value) {
    for (uint32_t i = count; i-- > 0; ++bit)
        if ((value >> i) & 1u) row[bit >> 3] |= uint8_t(0x80u >> (bit & 7));
}

// Writes value's low count bits from bit `bit` of row on, whatever was there.
inline void setPackedBits(uint8_t* row, uint64_t bit, uint32_t count, uint32_t value) {
    for (uint32_t i = count; i-- > 0; ++bit) {
        const uint8_t mask = uint8_t(0x80u >> (bit & 7));
        row[bit >> 3] = uint8_t(((value >> i) & 1u) ? row[bit >> 3] | mask : row[bit >> 3] & ~mask);
    }
}
