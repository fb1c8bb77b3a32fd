// The part of eight pixels' contexts that the current row does not decide, worked out
// at once in eight 16-bit lanes (an SSE2 register, or eight plain integers where the
// target has no SSE2): the bits a template takes from the rows above and from the low
// rows depend only on those registers and on how far they have moved by pixel k. The
// pixel loop then adds the current row's bits to lane k, and moves none of those
// registers while it runs. Three forms, chosen at compile time (format/simd.h): SSE2;
// the same fields over eight plain integers, which the compiler vectorizes where the
// target has a vector unit; and, on a machine without one, each lane from the
// templates themselves.
#pragma once

#include <bit>
#include <cstdint>

#include "format/simd.h"
#include "format/templates.h"
#include "format/typical_prediction.h"

#if JBIG_SIMD_SSE2
#include <emmintrin.h>
#endif

// ---- Eight 16-bit lanes and the few operations the contexts take ------------------
#if JBIG_SIMD_SSE2

using Lanes = __m128i;

inline Lanes lanesOf(const uint16_t (&v)[8]) {
    return _mm_setr_epi16(int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]), int16_t(v[5]),
                          int16_t(v[6]), int16_t(v[7]));
}
inline Lanes lanesAll(uint16_t v) { return _mm_set1_epi16(int16_t(v)); }
inline Lanes lanesOr(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
inline Lanes lanesAnd(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
inline Lanes lanesAdd(Lanes a, Lanes b) { return _mm_add_epi16(a, b); }
// The low 16 bits of each product.
inline Lanes lanesMultiply(Lanes a, Lanes b) { return _mm_mullo_epi16(a, b); }
template <int Shift>
inline Lanes lanesShiftRight(Lanes a) { return _mm_srli_epi16(a, Shift); }
// 0xFFFF where the lanes are equal, 0 elsewhere.
inline Lanes lanesEqual(Lanes a, Lanes b) { return _mm_cmpeq_epi16(a, b); }
// out is alignas(16).
inline void storeLanes(uint16_t (&out)[8], Lanes v) { _mm_store_si128(reinterpret_cast<__m128i*>(out), v); }

#else

struct Lanes {
    uint16_t v[8];
};

inline Lanes lanesOf(const uint16_t (&v)[8]) { return {{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}}; }
inline Lanes lanesAll(uint16_t v) { return {{v, v, v, v, v, v, v, v}}; }
inline Lanes lanesOr(Lanes a, Lanes b) {
    for (int k = 0; k < 8; ++k) a.v[k] = uint16_t(a.v[k] | b.v[k]);
    return a;
}
inline Lanes lanesAnd(Lanes a, Lanes b) {
    for (int k = 0; k < 8; ++k) a.v[k] = uint16_t(a.v[k] & b.v[k]);
    return a;
}
inline Lanes lanesAdd(Lanes a, Lanes b) {
    for (int k = 0; k < 8; ++k) a.v[k] = uint16_t(a.v[k] + b.v[k]);
    return a;
}
// The low 16 bits of each product (in 32 bits: two 16-bit values would overflow an int).
inline Lanes lanesMultiply(Lanes a, Lanes b) {
    for (int k = 0; k < 8; ++k) a.v[k] = uint16_t(uint32_t(a.v[k]) * b.v[k]);
    return a;
}
template <int Shift>
inline Lanes lanesShiftRight(Lanes a) {
    for (int k = 0; k < 8; ++k) a.v[k] = uint16_t(a.v[k] >> Shift);
    return a;
}
inline Lanes lanesEqual(Lanes a, Lanes b) {
    for (int k = 0; k < 8; ++k) a.v[k] = a.v[k] == b.v[k] ? 0xFFFF : 0;
    return a;
}
inline void storeLanes(uint16_t (&out)[8], Lanes v) {
    for (int k = 0; k < 8; ++k) out[k] = v.v[k];
}

#endif

// Lane k holds (x >> rightShift[k]) & mask[k] for a shift register x (a negative shift
// moves left). Done as t = x >> base (16 bits), t * 2^exponent[k] (16-bit product), then
// a shift right by shift: exact while every mask bit m satisfies
// maxExponent - shift <= m <= 15 - shift.
struct LaneField {
    uint32_t base;
    uint32_t shift;
    uint16_t multiplier[8];
    uint16_t mask[8];
};

// Reached only by a field the lanes cannot hold, which then does not compile.
void laneFieldDoesNotFit();

consteval LaneField laneField(const int32_t (&rightShift)[8], const uint16_t (&mask)[8]) {
    int32_t most = rightShift[0], least = rightShift[0];
    uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) {
        most = rightShift[k] > most ? rightShift[k] : most;
        least = rightShift[k] < least ? rightShift[k] : least;
        bits |= mask[k];
    }
    int32_t low = 0, high = 15;
    while (((bits >> low) & 1) == 0) ++low;
    while (((bits >> high) & 1) == 0) --high;
    const int32_t maxExponent = most - least;
    const int32_t shift = maxExponent > low ? maxExponent - low : 0;
    if (shift + high > 15 || most < shift) laneFieldDoesNotFit();
    LaneField f{};
    f.shift = uint32_t(shift);
    f.base = uint32_t(most - shift);
    for (int k = 0; k < 8; ++k) {
        f.multiplier[k] = uint16_t(1u << (most - rightShift[k]));
        f.mask[k] = mask[k];
    }
    return f;
}

// A register that moves one bit per pixel; pixel k's field sits k bits lower than pixel 0's.
consteval LaneField pixelField(int32_t atPixel0, uint16_t evenMask, uint16_t oddMask) {
    int32_t r[8];
    uint16_t m[8];
    for (int32_t k = 0; k < 8; ++k) {
        r[k] = atPixel0 - k;
        m[k] = (k & 1) ? oddMask : evenMask;
    }
    return laneField(r, m);
}

// A low register that moves one bit after each pair (pixel 0 even), read at evenShift
// by a pair's even pixel and at oddShift by its odd one.
consteval LaneField pairField(int32_t evenShift, int32_t oddShift, uint16_t mask) {
    int32_t r[8];
    uint16_t m[8];
    for (int32_t k = 0; k < 8; ++k) {
        r[k] = ((k & 1) ? oddShift : evenShift) - k / 2;
        m[k] = mask;
    }
    return laneField(r, m);
}

template <LaneField F>
inline Lanes fieldLanes(uint32_t x) {
    Lanes v = lanesMultiply(lanesAll(uint16_t(x >> F.base)), lanesOf(F.multiplier));
    if constexpr (F.shift != 0) v = lanesShiftRight<int(F.shift)>(v);
    return lanesAnd(v, lanesOf(F.mask));
}

// Lane flags of a differential context lane: typical prediction gives the pixel, and its value.
inline constexpr uint32_t LANE_PREDICTED = 0x1000;
inline constexpr uint32_t LANE_PREDICTED_SHIFT = 13;

// Lane k: differentialContext's bits for pixel c + k (c even) but the current row's
// (cur & 3, and the adaptive pixel when moved), from the registers as they stand at c.
// Typical: pixels whose nine parents agree carry LANE_PREDICTED and their value in bit 13.
#if JBIG_SIMD_SSE2 || JBIG_VECTOR_UNIT

template <bool DefaultAt, bool Typical>
inline Lanes differentialLanes(uint32_t above1, uint32_t above2, uint32_t lowAbove, uint32_t lowCur,
                                 uint32_t lowBelow, uint32_t rowParity) {
    constexpr const DifferentialTemplate& t = DIFFERENTIAL_TEMPLATE;
    static_assert(t.lowCur[0].mask == t.lowCur[1].mask && t.lowBelow[0].mask == t.lowBelow[1].mask);
    constexpr uint16_t aboveMask = DefaultAt ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
    const uint16_t row = uint16_t(rowParity ? t.rowParityBit : 0);
    const uint16_t odd = uint16_t(row | t.oddBit);
    Lanes v = lanesOr(fieldLanes<pixelField(t.above1.shift, aboveMask, aboveMask)>(above1),
                      fieldLanes<pixelField(t.above2.shift, t.above2.mask, t.above2.mask)>(above2));
    constexpr LaneField lowCurField = pairField(t.lowCur[0].shift, t.lowCur[1].shift, t.lowCur[0].mask);
    constexpr LaneField lowBelowField = pairField(t.lowBelow[0].shift, t.lowBelow[1].shift, t.lowBelow[0].mask);
    v = lanesOr(v, lanesOr(fieldLanes<lowCurField>(lowCur), fieldLanes<lowBelowField>(lowBelow)));
    const uint16_t parity[8] = {row, odd, row, odd, row, odd, row, odd};
    v = lanesOr(v, lanesOf(parity));
    if constexpr (Typical) {
        // The nine parents X - 1 .. X + 1 of each pair (PAIR_PARENTS), as parentsAgree reads them.
        constexpr int32_t lowest = std::countr_zero(PAIR_PARENTS);
        constexpr uint16_t all = uint16_t(PAIR_PARENTS >> lowest);
        constexpr LaneField parents = pairField(lowest, lowest, all);
        const Lanes white = lanesEqual(fieldLanes<parents>(lowAbove | lowCur | lowBelow), lanesAll(0));
        const Lanes black = lanesEqual(fieldLanes<parents>(lowAbove & lowCur & lowBelow), lanesAll(all));
        v = lanesOr(v, lanesOr(lanesAnd(white, lanesAll(uint16_t(LANE_PREDICTED))),
                               lanesAnd(black, lanesAll(uint16_t(LANE_PREDICTED | 0x2000)))));
    }
    return v;
}

// Lane k: deterministicSlot for pixel c + k (c even) but the current row's bits, which
// the caller adds (DETERMINISTIC_TEMPLATE.cur of the pixel's parity).
inline Lanes deterministicLanes(uint32_t above1, uint32_t above2, uint32_t lowAbove, uint32_t lowCur,
                                  uint32_t rowParity) {
    constexpr const DeterministicTemplate& t = DETERMINISTIC_TEMPLATE;
    static_assert(t.above1[0].shift == t.above1[1].shift && t.above2[0].shift == t.above2[1].shift);
    Lanes v = lanesOr(fieldLanes<pairField(t.lowAbove.shift, t.lowAbove.shift, t.lowAbove.mask)>(lowAbove),
                      fieldLanes<pairField(t.lowCur.shift, t.lowCur.shift, t.lowCur.mask)>(lowCur));
    v = lanesOr(v, fieldLanes<pixelField(t.above1[0].shift, t.above1[0].mask, t.above1[1].mask)>(above1));
    // The phases' sub-tables follow one another: their offsets are added, not merged.
    constexpr uint16_t low[8] = {uint16_t(t.offset[0]), uint16_t(t.offset[1]), uint16_t(t.offset[0]),
                                 uint16_t(t.offset[1]), uint16_t(t.offset[0]), uint16_t(t.offset[1]),
                                 uint16_t(t.offset[0]), uint16_t(t.offset[1])};
    constexpr uint16_t high[8] = {uint16_t(t.offset[2]), uint16_t(t.offset[3]), uint16_t(t.offset[2]),
                                  uint16_t(t.offset[3]), uint16_t(t.offset[2]), uint16_t(t.offset[3]),
                                  uint16_t(t.offset[2]), uint16_t(t.offset[3])};
    if (rowParity) {
        v = lanesOr(v, fieldLanes<pixelField(t.above2[0].shift, t.above2[0].mask, t.above2[1].mask)>(above2));
        return lanesAdd(v, lanesOf(high));
    }
    return lanesAdd(v, lanesOf(low));
}

#else

// No vector unit: lane k straight from the templates, the registers moved to pixel k.
template <bool DefaultAt, bool Typical>
inline Lanes differentialLanes(uint32_t above1, uint32_t above2, uint32_t lowAbove, uint32_t lowCur,
                               uint32_t lowBelow, uint32_t rowParity) {
    constexpr uint32_t aboveMask = DefaultAt ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
    Lanes v;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t pair = k / 2;
        uint32_t cx = differentialContext(0, above1 << k, above2 << k, lowCur << pair, lowBelow << pair, k & 1,
                                          rowParity, aboveMask, 0);
        if constexpr (Typical) {
            // The nine parents of the pair, as parentsAgree reads them.
            if ((((lowAbove | lowCur | lowBelow) << pair) & PAIR_PARENTS) == 0) cx |= LANE_PREDICTED;
            if ((((lowAbove & lowCur & lowBelow) << pair) & PAIR_PARENTS) == PAIR_PARENTS)
                cx |= LANE_PREDICTED | (1u << LANE_PREDICTED_SHIFT);
        }
        v.v[k] = uint16_t(cx);
    }
    return v;
}

inline Lanes deterministicLanes(uint32_t above1, uint32_t above2, uint32_t lowAbove, uint32_t lowCur,
                                uint32_t rowParity) {
    Lanes v;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t pair = k / 2;
        v.v[k] = uint16_t(deterministicSlot(0, above1 << k, above2 << k, lowAbove << pair, lowCur << pair, k & 1,
                                            rowParity));
    }
    return v;
}

#endif
