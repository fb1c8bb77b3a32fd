// The deterministic-prediction table of the differential layers: for each of the
// four phases of a high-resolution pixel, whether the pixels already known (its
// low-resolution parents and the high-resolution pixels decoded before it) fix its
// value through the resolution-reduction table.
#pragma once

#include <cstdint>

inline constexpr uint32_t DP_TABLE_SIZE = 6912;

// First index of each phase's sub-table, and its number of entries.
inline constexpr uint32_t DP_PHASE0_OFFSET = 0;     // y even, x even: 256 entries (8 index bits)
inline constexpr uint32_t DP_PHASE1_OFFSET = 256;   // y even, x odd: 512 entries (9 bits)
inline constexpr uint32_t DP_PHASE2_OFFSET = 768;   // y odd, x even: 2048 entries (11 bits)
inline constexpr uint32_t DP_PHASE3_OFFSET = 2816;  // y odd, x odd: 4096 entries (12 bits)
inline constexpr uint32_t DP_PHASE0_ENTRIES = 256;
inline constexpr uint32_t DP_PHASE1_ENTRIES = 512;
inline constexpr uint32_t DP_PHASE2_ENTRIES = 2048;
inline constexpr uint32_t DP_PHASE3_ENTRIES = 4096;

// Entry values: 0 or 1 is the pixel; DP_NOT_DETERMINED means it must be coded.
inline constexpr uint8_t DP_NOT_DETERMINED = 2;

// Index bits within a phase's sub-table (X = x/2, Y = y/2):
//   bit 0 low(X, Y-1)   bit 1 low(X-1, Y-1)   bit 2 low(X, Y)   bit 3 low(X-1, Y)
//   bit 4 hi(x-1, y)
//   bit 5 hi(x+1, y-1) in phases 0 and 2, hi(x-2, y) in phases 1 and 3
//   bit 6 hi(x, y-1)    bit 7 hi(x-1, y-1)
//   bit 8 hi(x-2, y-1) in phases 1 and 3, hi(x+1, y-2) in phase 2
//   bit 9 hi(x, y-2)    bit 10 hi(x-1, y-2)  (phases 2 and 3)
//   bit 11 hi(x-2, y-2) (phase 3)
// Worked out by the compiler from the reduction filter (reduction_rule.h); never
// computed at run time.
struct DpTable {
    uint8_t entries[DP_TABLE_SIZE];
    constexpr uint8_t operator[](uint32_t n) const { return entries[n]; }
};
extern const DpTable DeterministicPredictionTable;
