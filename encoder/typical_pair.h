// The differential encoder's typical prediction of a pair of lines (isTypicalPair), for
// both stripe encoders of differential layers (stripe_differential_body.inc).
#pragma once

#include <cstdint>
#include <cstring>

#include "encoder/line_coder_differential.h"
#include "encoder/stripe_rows.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

// Low columns 8m .. 8m + 7 of a low-resolution row, with one column on either side:
// column 8m + k in bit 15 - k (columns outside the row, or a missing row, are 0).
static inline uint32_t lowColumns(const uint8_t* row, uint32_t m, uint32_t bytes) {
    if (!row) return 0;
    uint32_t v = uint32_t(row[m]) << 8;
    if (m > 0) v |= uint32_t(row[m - 1]) << 16;
    if (m + 1 < bytes) v |= row[m + 1];
    return v;
}

// Pixels 16m .. 16m + 15 of a row.
static inline uint32_t highPixels(const uint8_t* row, uint32_t m, uint32_t bytes) {
    uint32_t u = uint32_t(row[2 * m]) << 8;
    if (2 * m + 1 < bytes) u |= row[2 * m + 1];
    return u;
}

// Typical prediction of the pair of lines y (first) and y + 1 (second, or y again
// when it is the last line): typical when every block of four pixels whose nine
// low-resolution neighbours agree has their value. Records per low column whether
// its neighbours agree (0 or 1: their value; DP_NOT_DETERMINED: not alike); stops at the first eight
// columns that break the pair. Eight low columns are looked at together. *allPredicted:
// typical, and no column is DP_NOT_DETERMINED (nothing of the pair is coded).
static bool isTypicalPair(const DiffRows& rows, const uint8_t* second, uint32_t bpl, uint32_t lowW, uint32_t bplLow,
                   uint8_t* columnStates, bool* allPredicted) {
    *allPredicted = false;
    // A pair white all round, in both layers, predicts every column white.
    if (isAllZero(rows.lowAbove, bplLow) && isAllZero(rows.lowCur, bplLow) && isAllZero(rows.lowBelow, bplLow) &&
        isAllZero(rows.line, bpl) && isAllZero(second, bpl)) {
        std::memset(columnStates, 0, lowW);
        *allPredicted = true;
        return true;
    }
    bool anyCoded = false;
    for (uint32_t m = 0; m < bplLow; ++m) {
        const uint32_t count = lowW - 8 * m < 8 ? lowW - 8 * m : 8;
        const uint32_t first = highPixels(rows.line, m, bpl);
        const uint32_t next = highPixels(second, m, bpl);
        uint8_t* states = columnStates + 8 * m;
        const uint32_t above = lowColumns(rows.lowAbove, m, bplLow);
        const uint32_t cur = lowColumns(rows.lowCur, m, bplLow);
        const uint32_t below = lowColumns(rows.lowBelow, m, bplLow);
        // White all round (the common case): every column predicts 0, and the blocks
        // must be white (the bits past the row are 0, so all 16 pixels can be tested).
        if ((above | cur | below) == 0) {
            if ((first | next) != 0) return false;
            std::memset(states, 0, count);
            continue;
        }
        uint32_t any = 0, all = 0xFF;
        const uint32_t windows[3] = {above, cur, below};
        for (const uint32_t v : windows) {
            any |= (parentsAny(v) >> 8) & 0xFF;
            all &= (parentsAll(v) >> 8) & 0xFF;
        }
        const uint32_t valid = (0xFF00u >> count) & 0xFF;
        const uint32_t zeros = ~any & valid;
        const uint32_t ones = all & valid;
        if ((zeros & (pairsOr(first) | pairsOr(next))) != 0) return false;
        if ((ones & ~(pairsAnd(first) & pairsAnd(next))) != 0) return false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t bit = 0x80u >> k;
            states[k] = (zeros & bit) ? 0 : (ones & bit) ? 1 : DP_NOT_DETERMINED;
        }
        anyCoded |= ((zeros | ones) & valid) != valid;
    }
    *allPredicted = !anyCoded;
    return true;
}
