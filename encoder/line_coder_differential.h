// Coding the pixels of one line of a differential layer that neither prediction
// supplies. Inline, so that the stripe encoder keeps the coder's registers in locals
// from line to line.
#pragma once

#include <cstdint>
#include <cstring>

#include "arith/arith_encoder.h"
#include "format/row_kinds.h"
#include "format/templates.h"

// Lines of the stripe being coded and of the layer below, for one line y.
struct DiffRows {
    const uint8_t* line;       // line y
    const uint8_t* above1;     // line y - 1, or null
    const uint8_t* above2;     // line y - 2, or null
    const uint8_t* lowAbove;   // low line Y - 1, or null
    const uint8_t* lowCur;     // low line Y
    const uint8_t* lowBelow;   // low line Y + 1, or Y itself by the bottom rule
};

// The line's geometry and its typical-prediction state.
struct DiffLine {
    uint32_t w;                       // pixels
    uint32_t bpl;                     // bytes per row
    uint32_t bplLow;                  // bytes per low row
    uint32_t y;                       // line number in the layer
    uint32_t tx;                      // adaptive-pixel offset, 0 for the default place
    bool typicalPair;                 // the pair is typical: columns whose state is 0 or 1 are skipped
    const uint8_t* columnStates;      // per low column: 0 or 1 predicted, 2 coded
    const uint8_t* dpTable;           // the deterministic-prediction table
};

// Whether typical prediction supplies all four low columns from X on.
inline bool columnsPredicted(const uint8_t* columnStates, uint32_t X) {
    uint32_t states;
    std::memcpy(&states, columnStates + X, 4);
    return (states & 0x02020202u) == 0;  // none is DP_NOT_DETERMINED (2)
}

// AT_DEFAULT: the adaptive pixel sits at (x - 1, y - 1); otherwise at (x - tx, y).
// DP: deterministic prediction is on. The line goes a byte (four low columns) at a
// time: a byte that typical prediction supplies whole is skipped, and without DP a
// white byte whose neighbourhood is white is coded in one step when the coder shows
// that none of its eight decisions renormalises.
template <bool AT_DEFAULT, bool DP>
void codeDifferentialLine(ArithRun& run, const DiffRows& rowsIn, const DiffLine& lineIn) {
    // Copies in locals: a state byte stored by the coder could otherwise alias them.
    ArithRun r = run;
    const DiffRows rows = rowsIn;
    const DiffLine L = lineIn;
    const uint32_t yOdd = L.y & 1;
    // The contexts of a white pixel in a white neighbourhood, even and odd column.
    const uint32_t whiteEven = differentialContext(0, 0, 0, 0, 0, 0, yOdd, 0, 0);
    const uint32_t whiteOdd = differentialContext(0, 0, 0, 0, 0, 1, yOdd, 0, 0);
    const uint32_t tx = L.tx;
    // What byte i's eight contexts see (but for the phase bits), from the registers at
    // its first pixel: the template's fields and a moved adaptive pixel's 8i - tx ..
    // 8i + 7 - tx before the byte (format/templates.h derives them). Line y - 1's takes
    // in the adaptive pixel's default place also when it has moved.
    const uint32_t whiteCur = DIFFERENTIAL_RUN_CUR | (AT_DEFAULT ? 0u : adaptiveRunBits(int32_t(tx)));
    const uint32_t fullBytes = L.w >> 3;
    uint32_t curBits = 0;
    uint32_t above1 = rows.above1 ? uint32_t(rows.above1[0]) << 8 : 0;       // (x, y - 1) in bit 15
    uint32_t above2 = rows.above2 ? uint32_t(rows.above2[0]) << 8 : 0;       // (x, y - 2) in bit 15
    uint32_t lowAbove = rows.lowAbove ? uint32_t(rows.lowAbove[0]) << 8 : 0;  // (X, Y - 1) in bit 15
    uint32_t lowCur = uint32_t(rows.lowCur[0]) << 8;                          // (X, Y) in bit 15
    uint32_t lowBelow = uint32_t(rows.lowBelow[0]) << 8;                      // (X, Y + 1) in bit 15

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
        // A byte that typical prediction supplies whole, or a white byte coded at once.
        bool done = false;
        if (i < fullBytes) {
            if (L.typicalPair) {
                done = columnsPredicted(L.columnStates, 4 * i);
            } else if (!DP && byte == 0 && (above1 & DIFFERENTIAL_RUN_ABOVE1_DEFAULT) == 0 &&
                       (above2 & DIFFERENTIAL_RUN_ABOVE2) == 0 && ((lowCur | lowBelow) & DIFFERENTIAL_RUN_LOW) == 0 &&
                       (curBits & whiteCur) == 0) {
                done = arithCodeWhite2(r, whiteEven, whiteOdd, 4);
            }
        }
        // Pixel b of the byte sees the registers as they stand at the byte's first
        // pixel shifted by b (the low ones by b / 2), so nothing shifts per pixel.
        const uint32_t columns = 4 * i;
        auto codePixel = [&](uint32_t b) __attribute__((always_inline)) {
            const uint32_t odd = b & 1;
            if (L.typicalPair && L.columnStates[columns + (b >> 1)] != DP_NOT_DETERMINED) return;
            const uint32_t cur = (curBits << b) | (byte >> (8 - b));
            const uint32_t a1 = above1 << b;
            const uint32_t a2 = above2 << b;
            const uint32_t lc = lowCur << (b >> 1);
            if (DP && L.dpTable[deterministicSlot(cur, a1, a2, lowAbove << (b >> 1), lc, odd, yOdd)] !=
                          DP_NOT_DETERMINED)
                return;
            const uint32_t aboveMask = AT_DEFAULT ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
            const uint32_t adaptive = AT_DEFAULT ? 0 : (cur >> (tx - 1)) & 1;
            arithCode(r, differentialContext(cur, a1, a2, lc, lowBelow << (b >> 1), odd, yOdd, aboveMask, adaptive),
                      (byte >> (7 - b)) & 1);
        };
        if (!done && i < fullBytes) {
#pragma GCC unroll 8
            for (uint32_t b = 0; b < 8; ++b) codePixel(b);
        } else if (!done) {
            for (uint32_t b = 0; b < L.w - 8 * i; ++b) codePixel(b);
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

inline void codeDifferentialLineWith(bool dp, ArithRun& run, const DiffRows& rows, const DiffLine& line) {
    withKinds([&]<bool AtDefault, bool Dp>() { codeDifferentialLine<AtDefault, Dp>(run, rows, line); }, line.tx == 0,
              dp);
}
