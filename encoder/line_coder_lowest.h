// Coding the pixels of one lowest-layer line: the two- and three-line templates, with
// the adaptive pixel at its default place or at (x - tx, y). Inline, so that the
// stripe encoder keeps the coder's registers in locals from line to line.
#pragma once

#include <cstdint>

#include "arith/arith_encoder.h"
#include "format/row_kinds.h"
#include "format/templates.h"

// Codes the pixels of one line with the three-line (TWO_LINE false) or two-line
// template. above1 and above2 are lines y - 1 and y - 2, null where they do not exist.
// AT_DEFAULT: the adaptive pixel sits at (x + 2, y - 1); otherwise at (x - tx, y).
// A byte of white pixels whose whole neighbourhood is white is coded in one step
// when the coder shows that none of its eight decisions renormalises.
// Its loops start on 32-byte boundaries: where the code before it ends otherwise moves
// the pixel loop across the processor's fetch windows, by some 4% on photographs.
template <bool TWO_LINE, bool AT_DEFAULT>
__attribute__((optimize("align-loops=32"))) void codeLowestLine(ArithRun& run, const uint8_t* line,
                                                               const uint8_t* above1, const uint8_t* above2,
                                                               uint32_t w, uint32_t bpl, uint32_t tx) {
    ArithRun r = run;
    // What byte i's eight contexts see, from the registers at its first pixel: the
    // template's fields and a moved adaptive pixel's 8i - tx .. 8i + 7 - tx before the
    // byte (format/templates.h derives them). The rows above take in the adaptive
    // pixel's default place also when it has moved: more than is needed there, which
    // only means fewer white bytes.
    const uint32_t whiteCur = LOWEST_RUN_CUR<TWO_LINE> | (AT_DEFAULT ? 0u : adaptiveRunBits(int32_t(tx)));
    constexpr uint32_t white1 = LOWEST_RUN_ABOVE1_DEFAULT<TWO_LINE>;
    constexpr uint32_t white2 = LOWEST_RUN_ABOVE2<TWO_LINE>;
    const uint32_t fullBytes = w >> 3;
    uint32_t curBits = 0;
    uint32_t window1 = above1 ? uint32_t(above1[0]) << 8 : 0;                 // (x, y - 1) in bit 15
    uint32_t window2 = !TWO_LINE && above2 ? uint32_t(above2[0]) << 8 : 0;  // (x, y - 2) in bit 15
    for (uint32_t i = 0; i < bpl; ++i) {
        if (i + 1 < bpl) {
            if (above1) window1 |= above1[i + 1];
            if (!TWO_LINE && above2) window2 |= above2[i + 1];
        }
        const uint32_t byte = line[i];
        // A white byte coded at once.
        const bool done = byte == 0 && i < fullBytes && (window1 & white1) == 0 &&
                          (TWO_LINE || (window2 & white2) == 0) && (curBits & whiteCur) == 0 &&
                          arithCodeWhite(r, 0, 8);
        // Pixel b of the byte sees the registers as they stand at the byte's first
        // pixel shifted by b, so nothing shifts per pixel.
        auto codePixel = [&](uint32_t b) __attribute__((always_inline)) {
            const uint32_t cur = (curBits << b) | (byte >> (8 - b));
            const uint32_t adaptive = AT_DEFAULT ? 0 : (cur >> (tx - 1)) & 1;
            arithCode(r,
                      lowestContext<TWO_LINE>(cur, window1 << b, window2 << b, lowestAboveMask<TWO_LINE>(AT_DEFAULT),
                                              adaptive),
                      (byte >> (7 - b)) & 1);
        };
        if (!done && i < fullBytes) {
#pragma GCC unroll 8
            for (uint32_t b = 0; b < 8; ++b) codePixel(b);
        } else if (!done) {
            for (uint32_t b = 0; b < w - 8 * i; ++b) codePixel(b);
        }
        curBits = (curBits << 8) | byte;
        window1 <<= 8;
        if (!TWO_LINE) window2 <<= 8;
    }
    run = r;
}

inline void codeLowestLineWith(bool twoLine, uint32_t tx, ArithRun& run, const uint8_t* line, const uint8_t* above1,
                               const uint8_t* above2, uint32_t w, uint32_t bpl) {
    withKinds(
        [&]<bool TwoLine, bool AtDefault>() {
            codeLowestLine<TwoLine, AtDefault>(run, line, above1, above2, w, bpl, tx);
        },
        twoLine, tx == 0);
}
