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
inline void arithEncode(ArithEncoder* coder, int cx, int pixel, OutputFile* file);
void arithFlush(ArithEncoder* coder, OutputFile* file);

#include "arith/arith_encoder_inline.h"
