// A row of a differential layer: what stays fixed along it, and the row loop that
// decodes it, eight pixels at a time from context lanes (format/template_lanes.h), with
// white bytes and typical runs (typical_runs.cpp) taken whole. Made for each kind of
// row (deterministic prediction, adaptive pixel at its default place, typical pair),
// so that the pixel loop tests none of it.
// The row loop has internal linkage, so that the one stripe decoder that calls each
// kind of it takes it in whole, as it did when they shared a file.
#pragma once

#include <cstdint>

#include "arith/arith_decoder.h"
#include "decoder/decoder_state.h"
#include "format/template_lanes.h"
#include "format/templates.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

// The low registers' parents in bits mask: typical prediction's value, or -1.
inline int agreeingParents(const DifferentialRegisters& r, uint32_t mask) {
    return parentsAgree(r.lowAbove, r.lowCur, r.lowBelow, mask);
}


// What a byte of eight white pixels over white neighbours needs on one row: the
// neighbours that must be 0 (at the byte's start, the next bytes fetched) and the
// contexts of its even and odd pixels, decided in turn.
struct WhiteRun {
    bool possible;   // with deterministic prediction: only when it leaves every such pixel open
    uint32_t cxEven, cxOdd;
    uint32_t curMask, above1Mask, above2Mask, lowAboveMask;
};

// What stays fixed along one row of a differential layer.
struct DifferentialRow {
    uint8_t* row;
    const uint8_t* up1;          // rows y - 1 and y - 2, read only when present
    const uint8_t* up2;
    const uint8_t* lowRow;       // low rows Y, Y + 1 (bottom rule applied) and Y - 1
    const uint8_t* lowBelowRow;
    const uint8_t* lowAboveRow;
    bool haveAbove1, haveAbove2, haveLowAbove;
    bool typicalPair;            // TPDON and LNTP 0: pixels over agreeing parents are predicted
    uint32_t width, bpl, bplLow;
    uint32_t rowBits;            // bit 11 of every context: y & 1
    uint32_t atShift, atMask;    // the adaptive pixel away from its default place
    const uint8_t* dpTable;
    WhiteRun run;
};


// A typical pair of rows from byte b on, whose parents agree (typical_runs.cpp).
// Returns the column reached; r as moving along byte by byte would have left it.
uint32_t typicalBytes(DifferentialRegisters& r, uint32_t b, const DifferentialRow& k);
// when the decoder ran out.
template <bool Odd, bool Dp, bool DefaultAt, bool Typical>
static inline int differentialPixel(ArithWindow& window, const uint16_t* contexts, const uint16_t* slots, uint32_t i,
                             uint32_t cur, const DifferentialRow& k) {
    const uint32_t lane = contexts[i];
    if (Typical && (lane & LANE_PREDICTED)) return int(lane >> LANE_PREDICTED_SHIFT);
    if (Dp) {
        const uint8_t entry = k.dpTable[slots[i] | fieldBits(DETERMINISTIC_TEMPLATE.cur[Odd], cur)];
        if (entry != DP_NOT_DETERMINED) return entry;
    }
    const uint32_t adaptive = DefaultAt ? 0 : (cur >> k.atShift) & k.atMask;
    constexpr const DifferentialTemplate& t = DIFFERENTIAL_TEMPLATE;
    return arithDecide(window, lane | fieldBits(t.cur, cur) | (adaptive << t.atBit));
}

// Decodes the row from column to its end, or until the decoder runs out (false).
// Typical: the row is in a typical pair (k.typicalPair), so that rows without
// prediction test nothing for it pixel by pixel.
template <bool Dp, bool DefaultAt, bool Typical>
static bool decodeDifferentialRow(ArithWindow& windowRef, DifferentialRegisters& registers, uint32_t& columnRef,
                           const DifferentialRow& row) {
    // Copies that nothing else can reach: the bytes this stores (pixels, state bytes)
    // might otherwise alias the caller's records, which would then be written and read
    // again around every store.
    ArithWindow window = windowRef;
    const DifferentialRow k = row;
    DifferentialRegisters r = registers;
    uint32_t column = columnRef;
    const uint32_t width = k.width;
    bool complete = true;
    while (column < width) {
        if ((column & 15) == 0) {
            const uint32_t lowByte = column >> 4;
            if (lowByte + 1 < k.bplLow) {
                r.lowBelow |= k.lowBelowRow[lowByte + 1];
                r.lowCur |= k.lowRow[lowByte + 1];
                if (k.haveLowAbove) r.lowAbove |= k.lowAboveRow[lowByte + 1];
            }
        }
        if ((column & 7) == 0) {
            const uint32_t byteIndex = column >> 3;
            if (byteIndex + 1 < k.bpl) {
                if (k.haveAbove1) r.above1 |= k.up1[byteIndex + 1];
                if (k.haveAbove2) r.above2 |= k.up2[byteIndex + 1];
            }
            if (column + 8 <= width) {
                if (Typical) {
                    // A typical pair of rows over low pixels that all agree: the byte at once,
                    // and the bytes after it for as long as their parents agree too.
                    if (agreeingParents(r, BYTE_PARENTS) >= 0) {
                        // Through a copy, so that r itself never has its address taken and stays in registers.
                        DifferentialRegisters moved = r;
                        column = typicalBytes(moved, byteIndex, row);
                        r = moved;
                        continue;
                    }
                } else if (k.run.possible && (r.curBits & k.run.curMask) == 0 &&
                           (r.above1 & k.run.above1Mask) == 0 && (r.above2 & k.run.above2Mask) == 0 &&
                           ((r.lowCur | r.lowBelow) & DIFFERENTIAL_RUN_LOW) == 0 &&
                           (r.lowAbove & k.run.lowAboveMask) == 0 &&
                           arithDecideZeroPairs(window, k.run.cxEven, k.run.cxOdd, 4)) {
                    // Eight white pixels over white neighbours, whose decisions all give 0
                    // without renormalising (deterministic prediction may take some).
                    r.curBits <<= 8;
                    r.above1 <<= 8;
                    r.above2 <<= 8;
                    r.lowBelow <<= 4;
                    r.lowCur <<= 4;
                    r.lowAbove <<= 4;
                    k.row[byteIndex] = 0;
                    column += 8;
                    continue;
                }
            }
        }

        // The pixels up to the byte's end, from lanes that start at the pair's even pixel
        // (a call may resume between the two pixels of a pair, after the rows above moved).
        const uint32_t late = column & 1;
        alignas(16) uint16_t contexts[8];
        alignas(16) uint16_t slots[8];
        storeLanes(contexts, differentialLanes<DefaultAt, Typical>(r.above1 >> late, r.above2 >> late, r.lowAbove,
                                                                   r.lowCur, r.lowBelow, k.rowBits >> 11));
        if (Dp) {
            storeLanes(slots,
                       deterministicLanes(r.above1 >> late, r.above2 >> late, r.lowAbove, r.lowCur, k.rowBits >> 11));
        }
        const uint32_t pairStart = column - late;
        const uint32_t byteEnd = (column | 7) + 1 < width ? (column | 7) + 1 : width;
        const uint32_t count = byteEnd - pairStart;
        uint32_t cur = r.curBits;
        uint32_t i = late;
        for (;;) {
            if ((i & 1) == 0) {
                const int pixel =
                    differentialPixel<false, Dp, DefaultAt, Typical>(window, contexts, slots, i, cur, k);
                if (pixel < 0) break;
                cur = (cur << 1) | uint32_t(pixel);
                if (++i == count) break;  // an odd width's last pixel has no partner
            }
            const int pixel = differentialPixel<true, Dp, DefaultAt, Typical>(window, contexts, slots, i, cur, k);
            if (pixel < 0) break;
            cur = (cur << 1) | uint32_t(pixel);
            if (++i == count) break;
        }
        // The registers as moving them pixel by pixel would have left them.
        const uint32_t done = i - late;
        const uint32_t pairsDone = ((pairStart + i) >> 1) - (column >> 1);
        r.curBits = cur;
        r.above1 <<= done;
        r.above2 <<= done;
        r.lowAbove <<= pairsDone;
        r.lowCur <<= pairsDone;
        r.lowBelow <<= pairsDone;
        column += done;
        if (i != count) {
            complete = false;
            break;
        }
        k.row[(column - 1) >> 3] = uint8_t(r.curBits);
    }
    windowRef = window;
    registers = r;
    columnRef = column;
    return complete;
}
