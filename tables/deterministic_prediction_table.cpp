// The deterministic-prediction table, inverted from the reduction filter at compile
// time: an entry is 0 or 1 when only that value of the pixel lets the reduction
// window give the parent the index names, whatever the pixels not yet known are.
#include "tables/deterministic_prediction_table.h"

#include "tables/reduction_rule.h"

namespace {

// The reduced value itself: named by a prediction index, not a pixel of the window.
constexpr uint32_t TARGET = 12;

struct Phase {
    uint32_t offset;    // first entry in the table
    uint32_t pixel;     // the reduction bit of the pixel being predicted
    uint32_t bits;      // index bits
    uint32_t named[12]; // the reduction bit each index bit names (TARGET for the parent)
};

// Index bits 0..3 are low(X, Y-1) = U, low(X-1, Y-1) = Q, low(X, Y), low(X-1, Y) = L;
// from bit 4 on the high-resolution pixels the header lists for each phase, here as
// the window's bits.
constexpr Phase PHASES[4] = {
    // (2X, 2Y): hi(x-1,y) hi(x+1,y-1) hi(x,y-1) hi(x-1,y-1)
    {DP_PHASE0_OFFSET, reduction_bit::E, 8,
     {reduction_bit::U, reduction_bit::Q, TARGET, reduction_bit::L, reduction_bit::D, reduction_bit::C,
      reduction_bit::B, reduction_bit::A}},
    // (2X+1, 2Y): hi(x-1,y) hi(x-2,y) hi(x,y-1) hi(x-1,y-1) hi(x-2,y-1)
    {DP_PHASE1_OFFSET, reduction_bit::F, 9,
     {reduction_bit::U, reduction_bit::Q, TARGET, reduction_bit::L, reduction_bit::E, reduction_bit::D,
      reduction_bit::C, reduction_bit::B, reduction_bit::A}},
    // (2X, 2Y+1): hi(x-1,y) hi(x+1,y-1) hi(x,y-1) hi(x-1,y-1) hi(x+1,y-2) hi(x,y-2) hi(x-1,y-2)
    {DP_PHASE2_OFFSET, reduction_bit::H, 11,
     {reduction_bit::U, reduction_bit::Q, TARGET, reduction_bit::L, reduction_bit::G, reduction_bit::F,
      reduction_bit::E, reduction_bit::D, reduction_bit::C, reduction_bit::B, reduction_bit::A}},
    // (2X+1, 2Y+1): hi(x-1,y) hi(x-2,y) hi(x,y-1) hi(x-1,y-1) hi(x-2,y-1) hi(x,y-2)
    //               hi(x-1,y-2) hi(x-2,y-2)
    {DP_PHASE3_OFFSET, reduction_bit::I, 12,
     {reduction_bit::U, reduction_bit::Q, TARGET, reduction_bit::L, reduction_bit::H, reduction_bit::G,
      reduction_bit::F, reduction_bit::E, reduction_bit::D, reduction_bit::C, reduction_bit::B,
      reduction_bit::A}},
};

// Every window n is one way the unknown pixels may lie: it tells the index it falls
// under (its named pixels and the parent it reduces to) and the pixel's value there.
// An index whose windows all give one value predicts it.
constexpr DpTable buildDpTable() {
    const ReductionTable reduced = buildReductionTable();
    DpTable table{};
    for (const Phase& phase : PHASES) {
        uint8_t seen[RESOLUTION_REDUCTION_ENTRIES] = {};  // bit v: the pixel may be v
        for (uint32_t n = 0; n < RESOLUTION_REDUCTION_ENTRIES; ++n) {
            uint32_t index = 0;
            for (uint32_t k = 0; k < phase.bits; ++k)
                index |= (phase.named[k] == TARGET ? reduced[n] : (n >> phase.named[k]) & 1) << k;
            seen[index] |= uint8_t(1u << ((n >> phase.pixel) & 1));
        }
        for (uint32_t index = 0; index < (1u << phase.bits); ++index)
            table.entries[phase.offset + index] = seen[index] == 1 ? 0 : seen[index] == 2 ? 1 : DP_NOT_DETERMINED;
    }
    return table;
}

}  // namespace

constinit const DpTable DeterministicPredictionTable = buildDpTable();
