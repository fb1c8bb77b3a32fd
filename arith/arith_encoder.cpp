#include "arith/arith_encoder.h"

void initArithEncoder(ArithEncoder* coder) {
    coder->C = 0;
    coder->A = 0x10000;
    coder->stacked = 0;
    coder->CT = 11;
    coder->pending = -1;
}

// A data byte 0xFF is always followed by a STUFF byte 0x00.
static inline void putCodedByte(OutputFile* file, uint32_t b) {
    putOutputByte(file, uint8_t(b));
    if ((b & 0xFF) == 0xFF) putOutputByte(file, 0x00);
}

void arithPutByte(ArithEncoder* coder, OutputFile* file, uint32_t t) {
    if (t > 0xFF) {
        // The carry reaches the bytes already produced: the pending byte grows by
        // one and the stacked 0xFF bytes turn into 0x00.
        if (coder->pending >= 0) putCodedByte(file, uint32_t(coder->pending + 1) & 0xFF);
        for (; coder->stacked; --coder->stacked) putOutputByte(file, 0x00);
        coder->pending = int32_t(t & 0xFF);
    } else if (t == 0xFF) {
        ++coder->stacked;
    } else {
        if (coder->pending >= 0) putCodedByte(file, uint32_t(coder->pending));
        for (; coder->stacked; --coder->stacked) {
            putOutputByte(file, 0xFF);
            putOutputByte(file, 0x00);
        }
        coder->pending = int32_t(t);
    }
}

void arithByteOut(ArithEncoder* coder, OutputFile* file) { arithPutByte(coder, file, coder->C >> 19); }

void arithFlush(ArithEncoder* coder, OutputFile* file) {
    // The value in [C, C + A) with the most trailing zero bits.
    uint32_t t = (coder->C + coder->A - 1) & 0xFFFF0000u;
    if (t < coder->C) t += 0x8000;
    coder->C = t << coder->CT;

    const bool tailBytes = (coder->C & 0x7FFF800u) != 0;  // bits 11..26
    if (coder->C > 0x7FFFFFFu) {  // carry
        if (coder->pending >= 0) putCodedByte(file, uint32_t(coder->pending + 1) & 0xFF);
        if (tailBytes)
            for (; coder->stacked; --coder->stacked) putOutputByte(file, 0x00);
    } else {
        if (coder->pending >= 0) putCodedByte(file, uint32_t(coder->pending));
        for (; coder->stacked; --coder->stacked) {
            putOutputByte(file, 0xFF);
            putOutputByte(file, 0x00);
        }
    }
    // Trailing zero bytes are left out: the decoder shifts in zero bits after the marker.
    if (tailBytes) {
        putCodedByte(file, (coder->C >> 19) & 0xFF);
        if (coder->C & 0x7F800u) putCodedByte(file, (coder->C >> 11) & 0xFF);
    }
    coder->stacked = 0;
    coder->pending = -1;
}
