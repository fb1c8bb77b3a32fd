// Resolution reduction: the next lower layer, at half the width and half the
// height, from one-bit rows through the resolution-reduction table.
#pragma once

#include <cstdint>

#include "abi/result_codes.h"

// One low-resolution row i from the high-resolution rows 2i - 1, 2i and 2i + 1
// and the low-resolution row i - 1. The caller supplies every row, also at the
// image's edges: an all-zero row above and low row above when i = 0, and the
// current row again as the row below when 2i + 1 is the image height.
struct LinePairReduction {
    const uint8_t* rowBelow;     // high-resolution row 2i + 1
    const uint8_t* currentRow;   // high-resolution row 2i
    const uint8_t* rowAbove;     // high-resolution row 2i - 1
    const uint8_t* lowRowAbove;  // low-resolution row i - 1
    uint8_t* outputRow;          // low-resolution row i, ceil(ceil(width / 2) / 8) bytes
    uint32_t width;              // high-resolution width in pixels
};

void reduceLinePair(const LinePairReduction* pair);

// Reduces the w x h image at source (rows without gaps) into target
// (ceil(w/2) x ceil(h/2), rows without gaps). FLT_ERR_INVALID, with nothing
// written, when source or target is missing or w or h is below 8.
int32_t reduceImage(const uint8_t* source, uint8_t* target, uint32_t w, uint32_t h);
