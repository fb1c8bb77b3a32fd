// The lines of a stripe whose MX lets the adaptive pixel move beyond the registers (above
// 32, up to 127): the far stripe coders' alone (stripe_far.cpp). A line at such an offset
// takes the far coder (line_coder_far.cpp), which reads the pixel from the line itself;
// every other line the fast coder, as in the stripe coders for an MX the registers reach.
#pragma once

#include <cstdint>

#include "arith/arith_encoder.h"
#include "encoder/line_coder_differential.h"
#include "encoder/line_coder_lowest.h"
#include "format/limits.h"
#include "format/row_kinds.h"

template <bool TWO_LINE>
void codeLowestLineFar(ArithRun& run, const uint8_t* line, const uint8_t* above1, const uint8_t* above2, uint32_t w,
                       uint32_t bpl, uint32_t tx);

template <bool DP>
void codeDifferentialLineFar(ArithRun& run, const DiffRows& rows, const DiffLine& L);

inline void codeLowestLineAnyWith(bool twoLine, uint32_t tx, ArithRun& run, const uint8_t* line,
                                  const uint8_t* above1, const uint8_t* above2, uint32_t w, uint32_t bpl) {
    if (tx > MAX_AT_OFFSET) {
        withKinds([&]<bool TwoLine>() { codeLowestLineFar<TwoLine>(run, line, above1, above2, w, bpl, tx); }, twoLine);
        return;
    }
    codeLowestLineWith(twoLine, tx, run, line, above1, above2, w, bpl);
}

inline void codeDifferentialLineAnyWith(bool dp, ArithRun& run, const DiffRows& rows, const DiffLine& line) {
    if (line.tx > MAX_AT_OFFSET) {
        withKinds([&]<bool Dp>() { codeDifferentialLineFar<Dp>(run, rows, line); }, dp);
        return;
    }
    codeDifferentialLineWith(dp, run, rows, line);
}
