#include "arith/arith_decoder.h"

#include <cstring>

uint32_t arithFetchSlow(const uint8_t* next, const uint8_t* end) {
    if (next == end) return ARITH_FETCH_OUT_OF_DATA;
    if (*next != 0xFF) return 0x100 | *next;
    // A 0xFF at the window's end stays unconsumed: its partner decides what it is.
    if (next + 1 == end) return ARITH_FETCH_OUT_OF_DATA;
    if (next[1] == 0x00) return 0x200 | 0xFF;  // STUFF: one data byte 0xFF
    // A marker ends the coded data; zero bits are shifted in from now on and next
    // stays on the 0xFF so that the byte-stream input finds the marker.
    return ARITH_FETCH_MARKER;
}

void reinitArithDecoder(ArithDecoder* decoder) {
    decoder->C = 0;
    decoder->A = 1;
    decoder->CT = 0;
    decoder->startup = 1;
    decoder->status = ARITH_BYTE_READ;
    if (!decoder->keepContexts) std::memset(decoder->contexts, 0, ARITH_CONTEXTS);
}
