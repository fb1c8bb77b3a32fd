// The adaptive arithmetic encoder: codes one decision per call into the buffered
// output file, with 0xFF bytes stuffed as they are produced.
#pragma once

#include <cstdint>

#include "arith/contexts.h"
#include "arith/output_file.h"
#include "tables/probability.h"

struct ArithEncoder {
    uint32_t C;          // code register: bits 19..26 the next byte, bit 27 a carry into it
    uint32_t A;          // interval register, at least 0x8000 between calls
    uint8_t* contexts;   // 4096 state bytes: bit 7 MPS, bits 0..6 state
    uint32_t stacked;    // 0xFF bytes held back because a carry may still change them
    uint32_t CT;         // shifts left before the next byte is due
    int32_t pending;     // the last byte produced and not yet written, or -1
};

// Registers to their start values for a new stripe; the state bytes are untouched.
void initArithEncoder(ArithEncoder* coder);
// One decision coded on the record itself. For tests and benchmarks only: the stripe
// encoders code through an ArithRun.
inline void arithEncode(ArithEncoder* coder, int cx, int pixel, OutputFile* file);
void arithFlush(ArithEncoder* coder, OutputFile* file);

// A coder's registers held in locals through a run of decisions (a line, a stripe):
// the hot loops take them with arithOpen, code with arithCode and arithCodeWhite, and
// put them back once with arithClose. The record itself is touched only when a byte
// leaves (pending, stacked), so no store of a state byte can make the registers reload.
struct ArithRun {
    uint32_t A;
    uint32_t C;
    uint32_t CT;
    uint8_t* contexts;
    const uint32_t* states;  // ProbStateTable
    ArithEncoder* coder;
    OutputFile* file;
};

inline ArithRun arithOpen(ArithEncoder* coder, OutputFile* file);
inline void arithClose(const ArithRun& run);
// One decision: pixel (0 or 1) under context cx.
inline void arithCode(ArithRun& run, uint32_t cx, uint32_t pixel);
// n decisions of pixel 0 under context cx at once, when each of them is an MPS that
// leaves A at 0x8000 or more (then A drops by n LSZ and nothing else changes, as
// decision by decision); false, with nothing changed, otherwise.
inline bool arithCodeWhite(ArithRun& run, uint32_t cx, uint32_t n);
// The same for n decisions of pixel 0 under each of cx0 and cx1, in any order.
inline bool arithCodeWhite2(ArithRun& run, uint32_t cx0, uint32_t cx1, uint32_t n);

#include "arith/arith_encoder_inline.h"
