// The resolution-reduction table: one low-resolution pixel from twelve neighbours.
#pragma once

#include <cstdint>

inline constexpr uint32_t RESOLUTION_REDUCTION_ENTRIES = 4096;

// Entry n (0 or 1) is the low-resolution pixel at row i, column j for the
// configuration whose pixels make up n:
//   bit 11  low row i-1, column j-1        bit 10  low row i-1, column j
//   bit 9   low row i, column j-1 (the pixel just computed)
//   bits 8,7,6  high row 2i-1, columns 2j-1, 2j, 2j+1
//   bits 5,4,3  high row 2i,   columns 2j-1, 2j, 2j+1
//   bits 2,1,0  high row 2i+1, columns 2j-1, 2j, 2j+1
// Worked out by the compiler from the filter in reduction_rule.h; never computed at
// run time.
struct ReductionTable {
    uint8_t entries[RESOLUTION_REDUCTION_ENTRIES];
    constexpr uint8_t operator[](uint32_t n) const { return entries[n]; }
};
extern const ReductionTable ResolutionReductionTable;
