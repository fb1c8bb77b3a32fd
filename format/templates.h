// The context templates, the same for writing and for reading: the contexts of the
// typical-prediction bits, and how a pixel's context number (and its deterministic-
// prediction entry) is formed from the shift registers that hold its neighbours.
// Each template is described once, as fields of its registers; the context functions,
// the SSE2 lanes (template_lanes.h) and the masks of the white runs of both
// directions are all derived from these descriptions by the compiler.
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

// One field of a template: (register >> shift) & mask, or (register << -shift) & mask
// for a negative shift.
struct TemplateField {
    int32_t shift;
    uint32_t mask;
};

constexpr uint32_t fieldBits(TemplateField f, uint32_t reg) {
    return (f.shift >= 0 ? reg >> f.shift : reg << -f.shift) & f.mask;
}

// The register bits a field reads.
constexpr uint32_t fieldReads(TemplateField f) { return f.shift >= 0 ? f.mask << f.shift : f.mask >> -f.shift; }

// ---- The lowest layer's templates -------------------------------------------------

// above1's field includes the adaptive pixel's default place, (x + 2, y - 1), at
// context bit atBit; a moved adaptive pixel takes that bit instead.
struct LowestTemplate {
    TemplateField cur;
    TemplateField above1;
    TemplateField above2;  // mask 0: the two-line template reads no row y - 2
    uint32_t atBit;
    uint32_t atMinOffset;  // smallest offset the adaptive pixel may move to
};

// Two-line: cur x - 4 .. x - 1 in bits 0..3; above1 x - 3 .. x + 2 in bits 4..9
// (above1 bits 13..18, the default place x + 2 in bit 4).
inline constexpr LowestTemplate TWO_LINE_TEMPLATE{{0, 0xF}, {9, 0x3F0}, {0, 0}, 4, 5};
// Three-line: cur x - 2 .. x - 1 in bits 0..1; above1 x - 2 .. x + 2 in bits 2..6
// (above1 bits 13..17, the default place x + 2 in bit 2); above2 x - 1 .. x + 1 in
// bits 7..9 (above2 bits 14..16).
inline constexpr LowestTemplate THREE_LINE_TEMPLATE{{0, 0x3}, {11, 0x7C}, {7, 0x380}, 2, 3};

template <bool TwoLine>
inline constexpr const LowestTemplate& lowestTemplate = TwoLine ? TWO_LINE_TEMPLATE : THREE_LINE_TEMPLATE;

// The template's pixels taken from above1 (after its shift), with the adaptive pixel
// at its default place or moved into the current row (its bit then cleared).
template <bool TwoLine>
inline constexpr uint32_t lowestAboveMask(bool atDefault) {
    constexpr const LowestTemplate& t = lowestTemplate<TwoLine>;
    return atDefault ? t.above1.mask : t.above1.mask & ~(1u << t.atBit);
}

inline constexpr uint32_t AT_MIN_OFFSET_TWO_LINE = TWO_LINE_TEMPLATE.atMinOffset;
inline constexpr uint32_t AT_MIN_OFFSET_THREE_LINE = THREE_LINE_TEMPLATE.atMinOffset;

// The lowest-layer context (two-line or three-line template); adaptive is the
// adaptive pixel's value when it is moved into the current row, else 0.
template <bool TwoLine>
inline uint32_t lowestContext(uint32_t cur, uint32_t above1, uint32_t above2, uint32_t aboveMask, uint32_t adaptive) {
    constexpr const LowestTemplate& t = lowestTemplate<TwoLine>;
    return fieldBits({t.above1.shift, aboveMask}, above1) | fieldBits(t.above2, above2) | fieldBits(t.cur, cur) |
           (adaptive << t.atBit);
}

// The adaptive pixel beyond the registers (an offset tx above 32, which the registers'
// row of 32 pixels cannot reach): pixel x - tx read from the row's bytes, which hold
// every pixel before x; 0 left of column 0. Both templates, both directions.
inline uint32_t farAdaptivePixel(const uint8_t* row, uint32_t x, uint32_t tx) {
    if (x < tx) return 0;
    const uint32_t at = x - tx;
    return (row[at >> 3] >> (7 - (at & 7))) & 1;
}

// ---- The differential template ----------------------------------------------------

// The low rows' fields differ between a pair's even and odd pixel (the parents sit
// one bit further for the odd one); cur, above1 and above2 are the same for both.
// above1's field includes the adaptive pixel's default place, (x - 1, y - 1), at atBit.
struct DifferentialTemplate {
    TemplateField cur, above1, above2;
    TemplateField lowCur[2], lowBelow[2];  // [x & 1]
    uint32_t atBit;
    uint32_t oddBit;        // set for an odd x
    uint32_t rowParityBit;  // set for an odd y
    uint32_t atMinOffset;
};

// cur x - 2 .. x - 1 in bits 0..1; above1 x - 1 .. x + 1 in bits 2..4 (above1 bits
// 14..16, the default place x - 1 in bit 4); above2 x in bit 5 (above2 bit 15);
// lowCur X - 1, X (even x) or X, X + 1 (odd x) in bits 6..7 and lowBelow the same in
// bits 8..9 (low bits 15..16 or 14..15); x & 1 in bit 10, y & 1 in bit 11.
inline constexpr DifferentialTemplate DIFFERENTIAL_TEMPLATE{
    {0, 0x3}, {12, 0x1C}, {10, 0x20}, {{9, 0xC0}, {8, 0xC0}}, {{7, 0x300}, {6, 0x300}}, 4, 0x400, 0x800, 3};

inline constexpr uint32_t DIFFERENTIAL_ABOVE_DEFAULT = DIFFERENTIAL_TEMPLATE.above1.mask;
inline constexpr uint32_t DIFFERENTIAL_ABOVE_MOVED =
    DIFFERENTIAL_TEMPLATE.above1.mask & ~(1u << DIFFERENTIAL_TEMPLATE.atBit);
inline constexpr uint32_t AT_MIN_OFFSET_DIFFERENTIAL = DIFFERENTIAL_TEMPLATE.atMinOffset;

// The differential context of pixel x (odd: x is odd; rowParity: y & 1).
inline uint32_t differentialContext(uint32_t cur, uint32_t above1, uint32_t above2, uint32_t lowCur, uint32_t lowBelow,
                                    uint32_t odd, uint32_t rowParity, uint32_t aboveMask, uint32_t adaptive) {
    constexpr const DifferentialTemplate& t = DIFFERENTIAL_TEMPLATE;
    uint32_t cx = fieldBits(t.cur, cur) | fieldBits({t.above1.shift, aboveMask}, above1) | fieldBits(t.above2, above2) |
                  (adaptive << t.atBit) | (rowParity ? t.rowParityBit : 0);
    if (odd) {
        cx |= fieldBits(t.lowCur[1], lowCur) | fieldBits(t.lowBelow[1], lowBelow) | t.oddBit;
    } else {
        cx |= fieldBits(t.lowCur[0], lowCur) | fieldBits(t.lowBelow[0], lowBelow);
    }
    return cx;
}

// ---- The deterministic-prediction index ---------------------------------------------

// The index bits the table's header describes, by phase [2 * (y & 1) + (x & 1)]; the
// phases of an even y read no row y - 2 (mask 0).
struct DeterministicTemplate {
    TemplateField lowAbove, lowCur;  // the same for every phase
    TemplateField cur[2];            // [x & 1]
    TemplateField above1[2];
    TemplateField above2[2];         // odd y only
    uint32_t offset[4];              // each phase's sub-table
};

// lowAbove X - 1, X in bits 0..1 and lowCur X - 1, X in bits 2..3 (low bits 15..16);
// cur x - 1 (and x - 2 for an odd x) from bit 4; above1 x - 1 .. x + 1 (x - 2 .. x)
// in bits 5..7 (6..8); above2 the same in bits 8..10 (9..11).
inline constexpr DeterministicTemplate DETERMINISTIC_TEMPLATE{
    {15, 0x3},
    {13, 0xC},
    {{-4, 0x10}, {-4, 0x30}},
    {{9, 0xE0}, {9, 0x1C0}},
    {{6, 0x700}, {6, 0xE00}},
    {DP_PHASE0_OFFSET, DP_PHASE1_OFFSET, DP_PHASE2_OFFSET, DP_PHASE3_OFFSET}};

// Where pixel x's entry lies in the deterministic-prediction table: its phase
// 2 * (y & 1) + (x & 1) and the index bits the table's header describes.
inline uint32_t deterministicSlot(uint32_t cur, uint32_t above1, uint32_t above2, uint32_t lowAbove, uint32_t lowCur,
                                  uint32_t odd, uint32_t rowParity) {
    constexpr const DeterministicTemplate& t = DETERMINISTIC_TEMPLATE;
    uint32_t index = fieldBits(t.lowAbove, lowAbove) | fieldBits(t.lowCur, lowCur);
    if (!odd) {
        index |= fieldBits(t.cur[0], cur) | fieldBits(t.above1[0], above1);
        if (rowParity) return t.offset[2] + (index | fieldBits(t.above2[0], above2));
        return t.offset[0] + index;
    }
    index |= fieldBits(t.cur[1], cur) | fieldBits(t.above1[1], above1);
    if (rowParity) return t.offset[3] + (index | fieldBits(t.above2[1], above2));
    return t.offset[1] + index;
}

// ---- White runs: what eight pixels from a byte's start read -------------------------
//
// A byte of eight white pixels has context 0 (but for fixed bits) for as long as it
// decodes as 0 when every register bit its pixels' fields read is 0. The registers as
// they stand at the byte's start: the rows above move one bit per pixel, so pixel k
// reads bit b of a field at bit b - k of the start; the low rows move one bit per pair,
// so pixel k reads them k / 2 bits lower; cur gains the byte's own (white) pixels, so
// pixel k's cur bit j lies before the byte only when j >= k, at bit j - k.

// The start bits eight pixels read through field f of a row register (and of cur).
constexpr uint32_t pixelRunBits(TemplateField f) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 8; ++k) bits |= fieldReads(f) >> k;
    return bits;
}

// The same for a low register, read through even[] by a pair's even pixel and odd by
// its odd one.
constexpr uint32_t pairRunBits(TemplateField even, TemplateField odd) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 8; ++k) bits |= fieldReads((k & 1) ? odd : even) >> (k / 2);
    return bits;
}

// The same for a row register (or cur) read through even by the even pixels and odd
// by the odd ones.
constexpr uint32_t alternatingRunBits(TemplateField even, TemplateField odd) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 8; ++k) bits |= fieldReads((k & 1) ? odd : even) >> k;
    return bits;
}

// The bits of cur at a byte's start that the adaptive pixel (x + k - tx, y) of the
// byte's eight pixels reads left of the byte: bits tx - 8 .. tx - 1 (tx > 0; none at
// the default place, tx = 0, and none for tx < 0, which reads 0).
constexpr uint32_t adaptiveRunBits(int32_t tx) {
    if (tx <= 0) return 0;
    const uint32_t k = uint32_t(tx) < 8 ? uint32_t(tx) : 8;
    return ((1u << k) - 1) << (uint32_t(tx) - k);
}

// The lowest layer: the start bits of cur, above1 and above2, the adaptive pixel at
// its default place or moved (then add adaptiveRunBits).
template <bool TwoLine>
inline constexpr uint32_t LOWEST_RUN_CUR = pixelRunBits(lowestTemplate<TwoLine>.cur);
template <bool TwoLine>
inline constexpr uint32_t LOWEST_RUN_ABOVE1_DEFAULT =
    pixelRunBits({lowestTemplate<TwoLine>.above1.shift, lowestAboveMask<TwoLine>(true)});
template <bool TwoLine>
inline constexpr uint32_t LOWEST_RUN_ABOVE1_MOVED =
    pixelRunBits({lowestTemplate<TwoLine>.above1.shift, lowestAboveMask<TwoLine>(false)});
template <bool TwoLine>
inline constexpr uint32_t LOWEST_RUN_ABOVE2 = pixelRunBits(lowestTemplate<TwoLine>.above2);

// The differential layers: the same, and the bits of the low rows.
inline constexpr uint32_t DIFFERENTIAL_RUN_CUR = pixelRunBits(DIFFERENTIAL_TEMPLATE.cur);
inline constexpr uint32_t DIFFERENTIAL_RUN_ABOVE1_DEFAULT =
    pixelRunBits({DIFFERENTIAL_TEMPLATE.above1.shift, DIFFERENTIAL_ABOVE_DEFAULT});
inline constexpr uint32_t DIFFERENTIAL_RUN_ABOVE1_MOVED =
    pixelRunBits({DIFFERENTIAL_TEMPLATE.above1.shift, DIFFERENTIAL_ABOVE_MOVED});
inline constexpr uint32_t DIFFERENTIAL_RUN_ABOVE2 = pixelRunBits(DIFFERENTIAL_TEMPLATE.above2);
// lowCur and lowBelow, tested as one (lowCur | lowBelow): the parents X - 1 .. X + 4
// of the eight pixels, which cover what the index reads of lowCur too.
inline constexpr uint32_t DIFFERENTIAL_RUN_LOW =
    pairRunBits(DIFFERENTIAL_TEMPLATE.lowCur[0], DIFFERENTIAL_TEMPLATE.lowCur[1]) |
    pairRunBits(DIFFERENTIAL_TEMPLATE.lowBelow[0], DIFFERENTIAL_TEMPLATE.lowBelow[1]);
static_assert((pairRunBits(DETERMINISTIC_TEMPLATE.lowCur, DETERMINISTIC_TEMPLATE.lowCur) & ~DIFFERENTIAL_RUN_LOW) == 0);

// A differential row's run masks: the context's, and with deterministic prediction
// (dp) also what the index reads, so that every pixel of the run looks up index 0.
struct DifferentialRunMasks {
    uint32_t cur, above1, above2, lowAbove, low;
};
constexpr DifferentialRunMasks differentialRunMasks(int32_t tx, uint32_t rowParity, bool dp) {
    constexpr const DeterministicTemplate& t = DETERMINISTIC_TEMPLATE;
    DifferentialRunMasks m{DIFFERENTIAL_RUN_CUR | adaptiveRunBits(tx),
                           tx == 0 ? DIFFERENTIAL_RUN_ABOVE1_DEFAULT : DIFFERENTIAL_RUN_ABOVE1_MOVED,
                           DIFFERENTIAL_RUN_ABOVE2, 0, DIFFERENTIAL_RUN_LOW};
    if (dp) {
        m.cur |= alternatingRunBits(t.cur[0], t.cur[1]);
        m.above1 |= alternatingRunBits(t.above1[0], t.above1[1]);
        if (rowParity) m.above2 |= alternatingRunBits(t.above2[0], t.above2[1]);
        m.lowAbove = pairRunBits(t.lowAbove, t.lowAbove);
    }
    return m;
}
