#include "arith/arith_decoder.h"

#include <cstring>

bool arithFetchSlow(ArithDecoder* decoder, uint32_t* C) {
    const uint8_t* next = decoder->next;
    if (next == decoder->end) {
        decoder->status = ARITH_OUT_OF_DATA;
        return false;
    }
    if (*next != 0xFF) {
        *C |= uint32_t(*next) << 8;
        decoder->next = next + 1;
        decoder->CT = uint8_t(decoder->CT + 8);
        decoder->status = ARITH_BYTE_READ;
        return true;
    }
    // A 0xFF at the window's end stays unconsumed: its partner decides what it is.
    if (next + 1 == decoder->end) {
        decoder->status = ARITH_OUT_OF_DATA;
        return false;
    }
    if (next[1] == 0x00) {  // STUFF: one data byte 0xFF
        *C |= 0xFFu << 8;
        decoder->next = next + 2;
        decoder->CT = uint8_t(decoder->CT + 8);
        decoder->status = ARITH_BYTE_READ;
        return true;
    }
    // A marker ends the coded data; zero bits are shifted in from now on and
    // next stays on the 0xFF so that the byte-stream input finds the marker.
    decoder->status = ARITH_MARKER_SEEN;
    return true;
}

void reinitArithDecoder(ArithDecoder* decoder) {
    decoder->C = 0;
    decoder->A = 1;
    decoder->CT = 0;
    decoder->startup = 1;
    decoder->status = ARITH_BYTE_READ;
    if (!decoder->keepContexts) std::memset(decoder->contexts, 0, ARITH_CONTEXTS);
}
