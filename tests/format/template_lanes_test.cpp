// The lanes against the templates they stand for: for random registers, lane k must be
// what the scalar template gives at pixel k after the registers moved as a row decoder
// moves them (the rows above one bit a pixel, the low rows one bit after each pair).
// The white-run masks derived from the same descriptions, against what the context
// functions read.
#include <gtest/gtest.h>

#include <random>

#include "format/template_lanes.h"

namespace {

struct Registers {
    uint32_t above1, above2, lowAbove, lowCur, lowBelow;
};

Registers randomRegisters(std::mt19937& random) {
    // Mostly sparse or mostly dense words, so that the parents agree now and then.
    auto word = [&random]() {
        const uint32_t a = random(), b = random(), c = random();
        switch (random() % 4) {
            case 0: return a & b & c;
            case 1: return a | b | c;
            case 2: return random() % 2 ? 0u : ~0u;
            default: return a;
        }
    };
    return {word(), word(), word(), word(), word()};
}

// Registers as they stand at pixel k of the lanes.
Registers movedTo(Registers r, uint32_t k) {
    r.above1 <<= k;
    r.above2 <<= k;
    r.lowAbove <<= k / 2;
    r.lowCur <<= k / 2;
    r.lowBelow <<= k / 2;
    return r;
}

template <bool DefaultAt, bool Typical>
void checkDifferentialLanes(const Registers& start, uint32_t rowParity) {
    alignas(16) uint16_t lanes[8];
    storeLanes(lanes, differentialLanes<DefaultAt, Typical>(start.above1, start.above2, start.lowAbove, start.lowCur,
                                                            start.lowBelow, rowParity));
    for (uint32_t k = 0; k < 8; ++k) {
        const Registers r = movedTo(start, k);
        const uint32_t aboveMask = DefaultAt ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
        uint32_t expected =
            differentialContext(0, r.above1, r.above2, r.lowCur, r.lowBelow, k & 1, rowParity, aboveMask, 0);
        if (Typical) {
            const uint32_t any = (r.lowAbove | r.lowCur | r.lowBelow) & 0x1C000;
            const uint32_t all = r.lowAbove & r.lowCur & r.lowBelow & 0x1C000;
            if (any == 0) expected |= LANE_PREDICTED;
            if (all == 0x1C000) expected |= LANE_PREDICTED | (1u << LANE_PREDICTED_SHIFT);
        }
        ASSERT_EQ(lanes[k], expected) << "pixel " << k << " default " << DefaultAt << " typical " << Typical
                                      << " row parity " << rowParity;
    }
}

TEST(TemplateLanes, DifferentialContextsMatchTheTemplate) {
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        const Registers r = randomRegisters(random);
        for (uint32_t rowParity = 0; rowParity < 2; ++rowParity) {
            checkDifferentialLanes<true, false>(r, rowParity);
            checkDifferentialLanes<false, false>(r, rowParity);
            checkDifferentialLanes<true, true>(r, rowParity);
            checkDifferentialLanes<false, true>(r, rowParity);
        }
    }
}

TEST(TemplateLanes, DeterministicSlotsMatchTheTemplate) {
    std::mt19937 random(11);
    for (int n = 0; n < 20000; ++n) {
        const Registers start = randomRegisters(random);
        for (uint32_t rowParity = 0; rowParity < 2; ++rowParity) {
            alignas(16) uint16_t lanes[8];
            storeLanes(lanes, deterministicLanes(start.above1, start.above2, start.lowAbove, start.lowCur, rowParity));
            for (uint32_t k = 0; k < 8; ++k) {
                const Registers r = movedTo(start, k);
                // The current row's bits go in by OR after the phase's offset: the offsets
                // must leave bits 4 and 5 free.
                for (uint32_t cur = 0; cur < 4; ++cur) {
                    const uint32_t curBits = (k & 1) ? cur : (cur & 1);
                    ASSERT_EQ(uint32_t(lanes[k] | (curBits << 4)),
                              deterministicSlot(cur, r.above1, r.above2, r.lowAbove, r.lowCur, k & 1, rowParity))
                        << "pixel " << k << " row parity " << rowParity << " cur " << cur;
                }
            }
        }
    }
}

// ---- The white-run masks against the templates ------------------------------------
// A run mask must hold exactly the start bits of a register that change the context
// of one of the eight pixels from a byte's start, while the byte's own pixels are 0:
// a bit too few would take a run over a pixel whose context is not 0, one too many
// would refuse runs for nothing.

// Which start bits of one register (which: 0 cur, 1 above1, 2 above2, 3 lowAbove,
// 4 lowCur, 5 lowBelow) some pixel's value of f reads.
template <typename F>
uint32_t bitsRead(uint32_t which, F f) {
    uint32_t bits = 0;
    for (uint32_t b = 0; b < 32; ++b) {
        for (uint32_t k = 0; k < 8; ++k) {
            uint32_t r[6] = {};
            r[which] = 1u << b;
            const uint32_t moved[6] = {r[0] << k,       r[1] << k,       r[2] << k,
                                       r[3] << (k / 2), r[4] << (k / 2), r[5] << (k / 2)};
            const uint32_t none[6] = {};
            if (f(moved, k) != f(none, k)) bits |= 1u << b;
        }
    }
    return bits;
}

template <bool TwoLine>
void checkLowestRuns() {
    for (int32_t tx = 0; tx <= 16; ++tx) {
        const bool atDefault = tx == 0;
        const uint32_t aboveMask = lowestAboveMask<TwoLine>(atDefault);
        auto context = [&](const uint32_t* r, uint32_t) {
            const uint32_t adaptive = tx > 0 ? (r[0] >> (tx - 1)) & 1 : 0;
            return lowestContext<TwoLine>(r[0], r[1], r[2], aboveMask, adaptive);
        };
        EXPECT_EQ(bitsRead(0, context), LOWEST_RUN_CUR<TwoLine> | adaptiveRunBits(tx)) << tx;
        const uint32_t above1 = atDefault ? LOWEST_RUN_ABOVE1_DEFAULT<TwoLine> : LOWEST_RUN_ABOVE1_MOVED<TwoLine>;
        EXPECT_EQ(bitsRead(1, context), above1) << tx;
        EXPECT_EQ(bitsRead(2, context), LOWEST_RUN_ABOVE2<TwoLine>) << tx;
    }
}

TEST(TemplateRuns, LowestLayerMasksAreWhatTheTemplatesRead) {
    checkLowestRuns<true>();
    checkLowestRuns<false>();
}

TEST(TemplateRuns, DifferentialMasksAreWhatTheTemplateAndTheIndexRead) {
    for (uint32_t rowParity = 0; rowParity < 2; ++rowParity) {
        for (int32_t tx = 0; tx <= 16; ++tx) {
            const bool atDefault = tx == 0;
            const uint32_t aboveMask = atDefault ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
            auto context = [&](const uint32_t* r, uint32_t k) {
                const uint32_t adaptive = tx > 0 ? (r[0] >> (tx - 1)) & 1 : 0;
                return differentialContext(r[0], r[1], r[2], r[4], r[5], k & 1, rowParity, aboveMask, adaptive);
            };
            auto slot = [&](const uint32_t* r, uint32_t k) {
                return deterministicSlot(r[0], r[1], r[2], r[3], r[4], k & 1, rowParity);
            };
            const DifferentialRunMasks none = differentialRunMasks(tx, rowParity, false);
            const DifferentialRunMasks dp = differentialRunMasks(tx, rowParity, true);
            EXPECT_EQ(bitsRead(0, context), none.cur);
            EXPECT_EQ(bitsRead(1, context), none.above1);
            EXPECT_EQ(bitsRead(2, context), none.above2);
            EXPECT_EQ(bitsRead(3, context), none.lowAbove);
            EXPECT_EQ(bitsRead(4, context) | bitsRead(5, context), none.low);
            EXPECT_EQ(bitsRead(0, context) | bitsRead(0, slot), dp.cur);
            EXPECT_EQ(bitsRead(1, context) | bitsRead(1, slot), dp.above1);
            EXPECT_EQ(bitsRead(2, context) | bitsRead(2, slot), dp.above2);
            EXPECT_EQ(bitsRead(3, context) | bitsRead(3, slot), dp.lowAbove);
            EXPECT_EQ(bitsRead(4, context) | bitsRead(5, context) | bitsRead(4, slot), dp.low);
        }
    }
}

}  // namespace
