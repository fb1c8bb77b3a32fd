// Body of the encoder's hot path; included by arith_encoder.h only.
#pragma once

// Moves the byte in C bits 19..26 on its way out (carries, stacked 0xFF bytes).
// Out of line: once per 8 shifts.
void arithByteOut(ArithEncoder* coder, OutputFile* file);

inline void arithEncode(ArithEncoder* coder, int cx, int pixel, OutputFile* file) {
    uint8_t* context = coder->contexts + cx;
    const uint8_t s = *context;
    const uint32_t st = s & 0x7F;
    const uint32_t q = ProbLsz[st];
    coder->A -= q;
    if ((pixel & 1) != (s >> 7)) {  // LPS
        if (coder->A >= q) {
            coder->C += coder->A;
            coder->A = q;
        }
        *context = uint8_t(ProbNlps[st] ^ (s & 0x80));
    } else {  // MPS
        if (coder->A >= 0x8000) return;
        if (coder->A < q) {
            coder->C += coder->A;
            coder->A = q;
        }
        *context = uint8_t(ProbNmps[st] | (s & 0x80));
    }
    do {
        coder->A <<= 1;
        coder->C <<= 1;
        if (--coder->CT == 0) {
            arithByteOut(coder, file);
            coder->CT = 8;
            coder->C &= 0x7FFFF;
        }
    } while (coder->A < 0x8000);
}
