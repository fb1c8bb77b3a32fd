// Typical runs of a differential layer: in a typical pair of rows, the whole bytes
// whose parents agree, a low byte (or two) at a time where words of the low rows can
// be read, else a byte at a time.
#include <cstring>

#include "decoder/differential_row.h"
#include "format/typical_prediction.h"

namespace {

// Byte i of a row of n bytes, 0 outside it.
inline uint32_t byteOf(const uint8_t* row, int32_t i, uint32_t n) {
    return i >= 0 && uint32_t(i) < n ? row[i] : 0;
}

// Four bytes from p, the first in the top bits.
inline uint32_t wordAt(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Low bytes c - 1, c and c + 1 of a row of n bytes (0 < c < n), byte c in bits 8..15
// and 0 past the row's end: the low windows at the start of low byte c.
inline uint32_t lowWindow(const uint8_t* row, uint32_t c, uint32_t n) {
    return uint32_t(row[c - 1]) << 16 | uint32_t(row[c]) << 8 | byteOf(row, int32_t(c + 1), n);
}

}  // namespace

// A typical pair of rows from byte b on, whose parents agree: every whole byte whose
// parents all agree takes their value. Only the low windows move along (they decide
// where the run ends); at its end the other registers are rebuilt as shifting them
// byte by byte would have left them, before the next byte of the rows above comes
// in. Returns the column reached.
uint32_t typicalBytes(DifferentialRegisters& r, uint32_t b, const DifferentialRow& k) {
    uint32_t lowAbove = r.lowAbove, lowCur = r.lowCur, lowBelow = r.lowBelow;
    uint32_t curBits = r.curBits;
    uint8_t* const row = k.row;  // in a local: as far as the compiler knows, each byte stored might change k.row
    const uint32_t wholeBytes = k.width >> 3;
    const uint32_t lowAboveMask = k.haveLowAbove ? ~0u : 0;  // no low row above: all 0
    // Low bytes c - 1 .. c + 2 can be read as one word for c = b / 2 when c - 1 < lastWord.
    const uint32_t lastWord = k.bplLow >= 3 ? k.bplLow - 3 : 0;
    for (;;) {
        // A word inside the low row leaves all four bytes whole (b + 4 <= width / 8).
        if ((b & 1) == 0 && (b >> 1) - 1 < lastWord) {
            // Away from the low row's ends, a low byte at a time: its sixteen children
            // take its value when it and the pixels beside it agree in all three rows.
            const uint32_t start = b;
            do {
                // Low bytes b / 2 - 1 .. b / 2 + 2, low byte b / 2's first column in bit 23.
                const uint32_t c = (b >> 1) - 1;
                const uint32_t above = wordAt(k.lowAboveRow + c) & lowAboveMask;
                const uint32_t cur = wordAt(k.lowRow + c);
                const uint32_t below = wordAt(k.lowBelowRow + c);
                constexpr uint32_t twoBytes = parentsMask(23, 16);  // the parents of low bytes b / 2 and b / 2 + 1
                constexpr uint32_t oneByte = parentsMask(23, 8);    // of low byte b / 2
                const int both = parentsAgree(above, cur, below, twoBytes);
                if (both >= 0) {
                    const uint8_t bits = both ? 0xFF : 0;
                    std::memset(row + b, bits, 4);
                    curBits = bits ? ~0u : 0;
                    b += 4;
                    continue;
                }
                const int one = parentsAgree(above, cur, below, oneByte);
                if (one < 0) break;
                const uint32_t bits = one ? 0xFFFF : 0;
                row[b] = uint8_t(bits);
                row[b + 1] = uint8_t(bits);
                curBits = (curBits << 16) | bits;
                b += 2;
            } while ((b >> 1) - 1 < lastWord);
            if (b != start) {  // the low windows as moving them along would have left them
                const uint32_t c = b >> 1;
                lowAbove = k.haveLowAbove ? lowWindow(k.lowAboveRow, c, k.bplLow) : 0;
                lowCur = lowWindow(k.lowRow, c, k.bplLow);
                lowBelow = lowWindow(k.lowBelowRow, c, k.bplLow);
            }
        }
        const int agree = parentsAgree(lowAbove, lowCur, lowBelow, BYTE_PARENTS);
        if (agree < 0) break;
        const uint32_t bits = agree ? 0xFF : 0;
        row[b] = uint8_t(bits);
        curBits = (curBits << 8) | bits;
        lowAbove <<= 4;
        lowCur <<= 4;
        lowBelow <<= 4;
        ++b;
        if ((b & 1) == 0) {  // a column that is a multiple of 16: the next low byte comes in
            const uint32_t lowByte = b >> 1;
            if (lowByte + 1 < k.bplLow) {
                lowBelow |= k.lowBelowRow[lowByte + 1];
                lowCur |= k.lowRow[lowByte + 1];
                if (k.haveLowAbove) lowAbove |= k.lowAboveRow[lowByte + 1];
            }
        }
        if (b >= wholeBytes) break;
    }
    r.lowAbove = lowAbove;
    r.lowCur = lowCur;
    r.lowBelow = lowBelow;
    r.curBits = curBits;
    const int32_t i = int32_t(b);
    if (k.haveAbove1)
        r.above1 = byteOf(k.up1, i - 2, k.bpl) << 24 | byteOf(k.up1, i - 1, k.bpl) << 16 | byteOf(k.up1, i, k.bpl) << 8;
    if (k.haveAbove2)
        r.above2 = byteOf(k.up2, i - 2, k.bpl) << 24 | byteOf(k.up2, i - 1, k.bpl) << 16 | byteOf(k.up2, i, k.bpl) << 8;
    return b * 8;
}

// Pixel i of the lanes (odd when Odd): the parents' value when typical prediction gives
// one, else deterministic prediction's, else the pixel decided under its context; -1
