#include "encoder/resolution_reduction.h"

#include <cstddef>

#include "format/geometry.h"
#include "tables/resolution_reduction_table.h"

namespace {

// One low-resolution row. A null rowAbove or lowRowAbove stands for an all-zero row.
// Output byte m covers low columns 8m .. 8m+7, which see high columns 16m-1 .. 16m+15:
// bit 0 of high byte 2m-1 and the bytes 2m and 2m+1, gathered in a 17-bit window per
// row with column 16m+t at bit 15-t. The low row above contributes columns 8m-1 .. 8m+7
// in a 9-bit window with column 8m+u at bit 7-u.
void reduceRow(const uint8_t* below, const uint8_t* current, const uint8_t* above, const uint8_t* lowAbove,
               uint8_t* out, uint32_t width) {
    const uint32_t highBytes = bytesPerRow(width);
    const uint32_t lowWidth = ceilShift(width, 1);
    const uint32_t lowBytes = bytesPerRow(lowWidth);
    const uint8_t* table = ResolutionReductionTable.entries;

    uint32_t winAbove = 0, winCurrent = 0, winBelow = 0, winLow = 0;  // carried-over bits
    uint32_t left = 0;                                                 // pixel just computed
    for (uint32_t m = 0; m < lowBytes; ++m) {
        const uint32_t k0 = 2 * m, k1 = 2 * m + 1;  // k0 < highBytes always
        auto take = [&](const uint8_t* row, uint32_t carried) {
            uint32_t v = (carried & 1) << 16;
            if (row) {
                v |= uint32_t(row[k0]) << 8;
                if (k1 < highBytes) v |= row[k1];
            }
            return v;
        };
        winAbove = take(above, winAbove);
        winCurrent = take(current, winCurrent);
        winBelow = take(below, winBelow);
        winLow = ((winLow & 1) << 8) | (lowAbove ? lowAbove[m] : 0);

        // A white window (and a white pixel just computed) gives white pixels:
        // entry 0 of the table is 0, so the byte is 0 and the pixel to its left stays 0.
        if ((winAbove | winCurrent | winBelow | winLow | left) == 0) {
            out[m] = 0;
            continue;
        }
        const uint32_t pixels = lowWidth - 8 * m < 8 ? lowWidth - 8 * m : 8;
        uint32_t byte = 0;
        for (uint32_t u = 0; u < pixels; ++u) {
            const uint32_t shift = 14 - 2 * u;
            const uint32_t n = (((winLow >> (7 - u)) & 3) << 10) | (left << 9) | (((winAbove >> shift) & 7) << 6) |
                               (((winCurrent >> shift) & 7) << 3) | ((winBelow >> shift) & 7);
            left = table[n];
            byte = (byte << 1) | left;
        }
        out[m] = uint8_t(byte << (8 - pixels));
    }
}

}  // namespace

void reduceLinePair(const LinePairReduction* pair) {
    reduceRow(pair->rowBelow, pair->currentRow, pair->rowAbove, pair->lowRowAbove, pair->outputRow, pair->width);
}

int32_t reduceImage(const uint8_t* source, uint8_t* target, uint32_t w, uint32_t h) {
    if (!source || !target || w < 8 || h < 8) return FLT_ERR_INVALID;
    const size_t bpl = bytesPerRow(w);
    const size_t lowBpl = bytesPerRow(ceilShift(w, 1));
    const uint32_t lowRows = ceilShift(h, 1);
    for (uint32_t i = 0; i < lowRows; ++i) {
        const uint8_t* current = source + size_t(2 * i) * bpl;
        const uint8_t* above = i ? current - bpl : nullptr;
        const uint8_t* below = 2 * i + 1 < h ? current + bpl : current;
        const uint8_t* lowAbove = i ? target + size_t(i - 1) * lowBpl : nullptr;
        reduceRow(below, current, above, lowAbove, target + size_t(i) * lowBpl, w);
    }
    return FLT_SUCCESS;
}
