// Typical prediction, written once for both directions.
//
// Lowest layer (TPBON): a row is typical when it repeats the row above it (a row above
// the image, or above a reset, is all 0). Before each row a bit tells whether it is as
// typical as the row before it; a typical row is not coded.
//
// Differential layers (TPDON): in a typical pair of rows, every pixel whose nine
// low-resolution parents (columns X - 1 .. X + 1 of low rows Y - 1, Y and Y + 1, with
// X = x / 2) agree takes their value. The rule is tested at the widths the row coders
// work in: one pair of pixels, a byte (four low columns), a word (two low bytes), and
// for every low column of a window at once.
#pragma once

#include <cstdint>
#include <cstring>

// ---- The lowest layer ---------------------------------------------------------------

// Whether bytes bytes of a row are all 0 (a null row is), four at a time.
inline bool isAllZero(const uint8_t* row, uint32_t bytes) {
    if (!row) return true;
    uint32_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        uint32_t v;
        std::memcpy(&v, row + i, 4);
        if (v) return false;
    }
    for (; i < bytes; ++i)
        if (row[i]) return false;
    return true;
}

// Whether row repeats above (null: the row above the image or a reset, all 0).
inline bool isTypicalRow(const uint8_t* row, const uint8_t* above, uint32_t bpl) {
    return above ? std::memcmp(row, above, bpl) == 0 : isAllZero(row, bpl);
}

// A typical row, as the decoder forms it.
inline void formTypicalRow(uint8_t* row, const uint8_t* above, uint32_t bpl) {
    if (above) {
        std::memcpy(row, above, bpl);
    } else {
        std::memset(row, 0, bpl);
    }
}

// The bit coded before a row: 1 when it is as typical as the row before it (the first
// row of a stripe that starts afresh counts a row before it that is not typical).
inline uint32_t typicalRowBit(bool typical, bool previousTypical) { return typical == previousTypical ? 1 : 0; }

// The decoder's LNTP (0: the row is typical) from the one before it and that bit.
inline uint8_t nextLntp(uint8_t lntp, int bit) { return lntp == bit ? 1 : 0; }

// ---- The differential layers ----------------------------------------------------------

// The parents of `columns` low columns whose first sits at bit `first` of a register in
// which column X + 1 sits one bit below column X: bits first + 1 down to first - columns.
constexpr uint32_t parentsMask(uint32_t first, uint32_t columns) {
    return ((1u << (columns + 2)) - 1) << (first - columns);
}

// In the low registers (parent column X in bit 15): the parents of a pair of pixels
// (X - 1 .. X + 1) and of a byte's four pairs (X - 1 .. X + 4).
inline constexpr uint32_t PAIR_PARENTS = parentsMask(15, 1);
inline constexpr uint32_t BYTE_PARENTS = parentsMask(15, 4);

// 0 or 1 when the parents in bits mask of the three low rows all are that value, else -1.
inline int parentsAgree(uint32_t above, uint32_t cur, uint32_t below, uint32_t mask) {
    if (((above | cur | below) & mask) == 0) return 0;
    if ((above & cur & below & mask) == mask) return 1;
    return -1;
}

// For every low column of a window at once (column k in bit 15 - k): bit 15 - k of
// parentsAny is set when any of its parents in row v is 1, of parentsAll when all are.
inline uint32_t parentsAny(uint32_t v) { return v | (v << 1) | (v >> 1); }
inline uint32_t parentsAll(uint32_t v) { return v & (v << 1) & (v >> 1); }

// The pixels over the low columns of such a window: for the 8 pairs of a 16-pixel
// window (pixels 2k and 2k + 1 in bits 15 - 2k and 14 - 2k), bit 7 - k is the OR (or
// the AND) of pair k, to be compared with its column's parents.
inline uint32_t compressPairs(uint32_t v) {
    v &= 0x5555;
    v = (v | (v >> 1)) & 0x3333;
    v = (v | (v >> 2)) & 0x0F0F;
    return (v | (v >> 4)) & 0x00FF;
}
inline uint32_t pairsOr(uint32_t u) { return compressPairs(u | (u >> 1)); }
inline uint32_t pairsAnd(uint32_t u) { return compressPairs(u & (u >> 1)); }
