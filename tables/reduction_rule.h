// The resolution-reduction rule as the compiler sees it: the weighted filter that
// gives one low-resolution pixel from twelve neighbours. Both tables are worked out
// from it at compile time (resolution_reduction_table.cpp, and
// deterministic_prediction_table.cpp, which inverts it).
#pragma once

#include <cstdint>

#include "tables/resolution_reduction_table.h"

// Which pixel each bit of a reduction index holds (row i, column j of the low
// resolution):
//   11 Q = low(j-1, i-1)   10 U = low(j, i-1)   9 L = low(j-1, i)
//   8 A, 7 B, 6 C  = high row 2i-1, columns 2j-1, 2j, 2j+1
//   5 D, 4 E, 3 F  = high row 2i,   columns 2j-1, 2j, 2j+1
//   2 G, 1 H, 0 I  = high row 2i+1, columns 2j-1, 2j, 2j+1
namespace reduction_bit {
inline constexpr uint32_t Q = 11, U = 10, L = 9;
inline constexpr uint32_t A = 8, B = 7, C = 6, D = 5, E = 4, F = 3, G = 2, H = 1, I = 0;
}  // namespace reduction_bit

// The filter: centre 4, edge neighbours 2, corners 1, the low pixels above and to the
// left -3, above-left -1; black when the sum is above 4.5. The standard's own table
// adds a list of exceptions to this filter that this project does not have.
constexpr uint8_t reductionValue(uint32_t n) {
    using namespace reduction_bit;
    const auto p = [n](uint32_t bit) { return int32_t((n >> bit) & 1); };
    const int32_t s = 4 * p(E) + 2 * (p(B) + p(D) + p(F) + p(H)) + (p(A) + p(C) + p(G) + p(I)) -
                      3 * (p(U) + p(L)) - p(Q);
    return 2 * s > 9 ? 1 : 0;
}

// Every entry of the reduction table, from the filter.
constexpr ReductionTable buildReductionTable() {
    ReductionTable table{};
    for (uint32_t n = 0; n < RESOLUTION_REDUCTION_ENTRIES; ++n) table.entries[n] = reductionValue(n);
    return table;
}
