// Bodies of the decoder's hot path; included by arith_decoder.h only.
#pragma once

// Takes the next coded byte into C (STUFF pairs and markers included); false when
// the window ran out. Out of line: 0xFF bytes and window ends are rare.
bool arithFetchSlow(ArithDecoder* decoder, uint32_t* C);

inline bool arithFetch(ArithDecoder* decoder, uint32_t* C) {
    const uint8_t* next = decoder->next;
    if (next != decoder->end && *next != 0xFF) {
        *C |= uint32_t(*next) << 8;
        decoder->next = next + 1;
        decoder->CT = uint8_t(decoder->CT + 8);
        decoder->status = ARITH_BYTE_READ;
        return true;
    }
    return arithFetchSlow(decoder, C);
}

inline int arithDecode(ArithDecoder* decoder, int cx) {
    uint32_t A = decoder->A;
    uint32_t C = decoder->C;
    // Finish the renormalisation the previous decision left pending (and the start-up).
    while (A < 0x8000 || decoder->startup) {
        if (decoder->CT == 0 && decoder->status != ARITH_MARKER_SEEN && !arithFetch(decoder, &C)) {
            decoder->A = A;
            decoder->C = C;
            return FLT_ERR_INVALID;
        }
        C <<= 1;
        A <<= 1;
        decoder->CT = uint8_t(decoder->CT - 1);
        if (A == 0x10000) decoder->startup = 0;
    }

    uint8_t* context = decoder->contexts + cx;
    const uint8_t s = *context;
    const uint32_t st = s & 0x7F;
    if (st >= PROBABILITY_STATES) {
        decoder->A = A;
        decoder->C = C;
        return FLT_ERR_INVALID;
    }
    const uint32_t q = ProbLsz[st];
    const int mps = s >> 7;
    int result;
    A -= q;
    if ((C >> 16) < A) {
        if (A >= 0x8000) {
            decoder->A = A;
            decoder->C = C;
            return mps;
        }
        if (A < q) {  // conditional exchange
            result = 1 - mps;
            *context = uint8_t(ProbNlps[st] ^ (s & 0x80));
        } else {
            result = mps;
            *context = uint8_t(ProbNmps[st] | (s & 0x80));
        }
    } else {
        C -= A << 16;
        if (A < q) {  // conditional exchange
            result = mps;
            *context = uint8_t(ProbNmps[st] | (s & 0x80));
        } else {
            result = 1 - mps;
            *context = uint8_t(ProbNlps[st] ^ (s & 0x80));
        }
        A = q;
    }
    decoder->A = A;
    decoder->C = C;
    return result;
}
