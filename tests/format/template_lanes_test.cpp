// The lanes against the templates they stand for: for random registers, lane k must be
// what the scalar template gives at pixel k after the registers moved as a row decoder
// moves them (the rows above one bit a pixel, the low rows one bit after each pair).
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
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                    differentialLanes<DefaultAt, Typical>(start.above1, start.above2, start.lowAbove, start.lowCur,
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
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                            deterministicLanes(start.above1, start.above2, start.lowAbove, start.lowCur, rowParity));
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

}  // namespace
