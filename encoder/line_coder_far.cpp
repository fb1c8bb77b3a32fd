// Coding a line whose adaptive pixel lies beyond the registers (an offset above 32,
// which an MX up to 127 allows): the pixel is read from the line itself, a pixel at a
// time, and no byte is coded at once. The rest of each context comes from the same
// registers as in the fast line coders (line_coder_lowest.h, line_coder_differential.h),
// which stay as they are for every offset up to 32. Out of line: the far stripe coders
// call them only for such lines (line_coder_far.h).
#include "encoder/line_coder_far.h"

#include <cstdint>

#include "arith/arith_encoder.h"
#include "format/templates.h"
#include "tables/deterministic_prediction_table.h"

template <bool TWO_LINE>
void codeLowestLineFar(ArithRun& run, const uint8_t* line, const uint8_t* above1, const uint8_t* above2, uint32_t w,
                       uint32_t bpl, uint32_t tx) {
    ArithRun r = run;
    uint32_t curBits = 0;
    uint32_t window1 = above1 ? uint32_t(above1[0]) << 8 : 0;                 // (x, y - 1) in bit 15
    uint32_t window2 = !TWO_LINE && above2 ? uint32_t(above2[0]) << 8 : 0;  // (x, y - 2) in bit 15
    for (uint32_t i = 0; i < bpl; ++i) {
        if (i + 1 < bpl) {
            if (above1) window1 |= above1[i + 1];
            if (!TWO_LINE && above2) window2 |= above2[i + 1];
        }
        const uint32_t byte = line[i];
        const uint32_t pixels = w - 8 * i < 8 ? w - 8 * i : 8;
        for (uint32_t b = 0; b < pixels; ++b) {
            const uint32_t cur = (curBits << b) | (byte >> (8 - b));
            arithCode(r,
                      lowestContext<TWO_LINE>(cur, window1 << b, window2 << b, lowestAboveMask<TWO_LINE>(false),
                                              farAdaptivePixel(line, 8 * i + b, tx)),
                      (byte >> (7 - b)) & 1);
        }
        curBits = (curBits << 8) | byte;
        window1 <<= 8;
        if (!TWO_LINE) window2 <<= 8;
    }
    run = r;
}

template <bool DP>
void codeDifferentialLineFar(ArithRun& run, const DiffRows& rows, const DiffLine& L) {
    ArithRun r = run;
    const uint32_t yOdd = L.y & 1;
    uint32_t curBits = 0;
    uint32_t above1 = rows.above1 ? uint32_t(rows.above1[0]) << 8 : 0;
    uint32_t above2 = rows.above2 ? uint32_t(rows.above2[0]) << 8 : 0;
    uint32_t lowAbove = rows.lowAbove ? uint32_t(rows.lowAbove[0]) << 8 : 0;
    uint32_t lowCur = uint32_t(rows.lowCur[0]) << 8;
    uint32_t lowBelow = uint32_t(rows.lowBelow[0]) << 8;
    for (uint32_t i = 0; i < L.bpl; ++i) {
        if ((i & 1) == 0 && (i >> 1) + 1 < L.bplLow) {
            const uint32_t next = (i >> 1) + 1;
            lowCur |= rows.lowCur[next];
            lowBelow |= rows.lowBelow[next];
            if (DP && rows.lowAbove) lowAbove |= rows.lowAbove[next];
        }
        if (i + 1 < L.bpl) {
            if (rows.above1) above1 |= rows.above1[i + 1];
            if (rows.above2) above2 |= rows.above2[i + 1];
        }
        const uint32_t byte = rows.line[i];
        const uint32_t pixels = L.w - 8 * i < 8 ? L.w - 8 * i : 8;
        for (uint32_t b = 0; b < pixels; ++b) {
            // Typical prediction and deterministic prediction supply pixels as in the fast coder.
            if (L.typicalPair && L.columnStates[4 * i + (b >> 1)] != DP_NOT_DETERMINED) continue;
            const uint32_t odd = b & 1;
            const uint32_t cur = (curBits << b) | (byte >> (8 - b));
            const uint32_t a1 = above1 << b;
            const uint32_t a2 = above2 << b;
            const uint32_t lc = lowCur << (b >> 1);
            if (DP && L.dpTable[deterministicSlot(cur, a1, a2, lowAbove << (b >> 1), lc, odd, yOdd)] != DP_NOT_DETERMINED)
                continue;
            arithCode(r,
                      differentialContext(cur, a1, a2, lc, lowBelow << (b >> 1), odd, yOdd, DIFFERENTIAL_ABOVE_MOVED,
                                          farAdaptivePixel(rows.line, 8 * i + b, L.tx)),
                      (byte >> (7 - b)) & 1);
        }
        curBits = (curBits << 8) | byte;
        above1 <<= 8;
        above2 <<= 8;
        lowAbove <<= 4;
        lowCur <<= 4;
        lowBelow <<= 4;
    }
    run = r;
}

template void codeLowestLineFar<false>(ArithRun&, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                       uint32_t);
template void codeLowestLineFar<true>(ArithRun&, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                      uint32_t);
template void codeDifferentialLineFar<false>(ArithRun&, const DiffRows&, const DiffLine&);
template void codeDifferentialLineFar<true>(ArithRun&, const DiffRows&, const DiffLine&);
