// The context templates, the same for writing and for reading: the contexts of the
// typical-prediction bits, and how a pixel's context number (and its deterministic-
// prediction entry) is formed from the shift registers that hold its neighbours.
//
// Registers: cur holds the row decoded so far, pixel x - k in bit k - 1. above1 and
// above2 hold rows y - 1 and y - 2 with pixel (x, y - k) in bit 15, so (x + j, y - k)
// sits in bit 15 - j. In the differential layers lowAbove, lowCur and lowBelow hold
// the low-resolution rows Y - 1, Y and Y + 1 with the parent column X = x / 2 in
// bit 15.
#pragma once

#include <cstdint>

#include "tables/deterministic_prediction_table.h"

// Contexts of the typical-prediction bits.
inline constexpr int TP_CONTEXT_THREE_LINE = 0x0E5;
inline constexpr int TP_CONTEXT_TWO_LINE = 0x195;
inline constexpr int TP_CONTEXT_DIFFERENTIAL = 0xC3F;

// The template's pixels taken from above1 (after its shift), with the adaptive pixel
// at its default place (which lies in the row above) or moved into the current row.
inline constexpr uint32_t TWO_LINE_ABOVE_DEFAULT = 0x3F0;  // (x - 3 .. x + 2, y - 1)
inline constexpr uint32_t TWO_LINE_ABOVE_MOVED = 0x3E0;
inline constexpr uint32_t THREE_LINE_ABOVE_DEFAULT = 0x7C;  // (x - 2 .. x + 2, y - 1)
inline constexpr uint32_t THREE_LINE_ABOVE_MOVED = 0x78;
inline constexpr uint32_t DIFFERENTIAL_ABOVE_DEFAULT = 0x1C;  // (x - 1 .. x + 1, y - 1)
inline constexpr uint32_t DIFFERENTIAL_ABOVE_MOVED = 0x0C;

// Smallest offsets the adaptive pixel may move to.
inline constexpr uint32_t AT_MIN_OFFSET_TWO_LINE = 5;
inline constexpr uint32_t AT_MIN_OFFSET_THREE_LINE = 3;
inline constexpr uint32_t AT_MIN_OFFSET_DIFFERENTIAL = 3;

template <bool TwoLine>
inline constexpr uint32_t lowestAboveMask(bool atDefault) {
    if constexpr (TwoLine) {
        return atDefault ? TWO_LINE_ABOVE_DEFAULT : TWO_LINE_ABOVE_MOVED;
    } else {
        return atDefault ? THREE_LINE_ABOVE_DEFAULT : THREE_LINE_ABOVE_MOVED;
    }
}

// The lowest-layer context (two-line or three-line template); adaptive is the
// adaptive pixel's value when it is moved into the current row, else 0.
template <bool TwoLine>
inline uint32_t lowestContext(uint32_t cur, uint32_t above1, uint32_t above2, uint32_t aboveMask, uint32_t adaptive) {
    if constexpr (TwoLine) {
        return ((above1 >> 9) & aboveMask) | (cur & 0xF) | (adaptive << 4);
    } else {
        return ((above1 >> 11) & aboveMask) | ((above2 >> 7) & 0x380) | (cur & 3) | (adaptive << 2);
    }
}

// The differential context of pixel x (odd: x is odd; rowParity: y & 1).
inline uint32_t differentialContext(uint32_t cur, uint32_t above1, uint32_t above2, uint32_t lowCur, uint32_t lowBelow,
                                    uint32_t odd, uint32_t rowParity, uint32_t aboveMask, uint32_t adaptive) {
    uint32_t cx = (cur & 3) | ((above1 >> 12) & aboveMask) | ((above2 >> 10) & 0x20) | (adaptive << 4) |
                  (rowParity << 11);
    if (odd) {
        cx |= ((lowCur >> 8) & 0xC0) | ((lowBelow >> 6) & 0x300) | 0x400;
    } else {
        cx |= ((lowCur >> 9) & 0xC0) | ((lowBelow >> 7) & 0x300);
    }
    return cx;
}

// Where pixel x's entry lies in the deterministic-prediction table: its phase
// 2 * (y & 1) + (x & 1) and the index bits the table's header describes.
inline uint32_t deterministicSlot(uint32_t cur, uint32_t above1, uint32_t above2, uint32_t lowAbove, uint32_t lowCur,
                                  uint32_t odd, uint32_t rowParity) {
    uint32_t index = ((lowAbove >> 15) & 3) | ((lowCur >> 13) & 0xC) | ((cur & 1) << 4);
    if (!odd) {
        index |= (above1 >> 9) & 0xE0;
        if (rowParity) return DP_PHASE2_OFFSET + (index | ((above2 >> 6) & 0x700));
        return DP_PHASE0_OFFSET + index;
    }
    index |= ((cur & 2) << 4) | ((above1 >> 9) & 0x1C0);
    if (rowParity) return DP_PHASE3_OFFSET + (index | ((above2 >> 6) & 0xE00));
    return DP_PHASE1_OFFSET + index;
}
