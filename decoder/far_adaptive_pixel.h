// Rows whose adaptive pixel (x - tx, y) lies beyond the registers that hold the current
// row (tx above 32, which a header's MX up to 127 allows): the pixel is read from the
// row's bytes already stored, a pixel at a time, while the rest of the context comes
// from the registers exactly as in the fast row loops, so that a call may stop and
// resume at any pixel and the registers are left as those loops leave them. Only the
// far stripe decoders (stripe_far.cpp) use them.
#pragma once

#include <cstdint>

#include "arith/arith_decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/differential_layer.h"
#include "decoder/lowest_layer.h"
#include "format/templates.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

template <bool TwoLine>
bool decodeLowestRowFar(ArithWindow& window, LowestLayerRow& r, uint8_t* row, const RowsAbove& above, uint32_t width,
                        uint32_t bpl, uint32_t tx) {
    uint32_t column = r.column, curBits = r.curBits, above1 = r.above1, above2 = r.above2;
    bool complete = true;
    while (column < width) {
        // At byte b's start: byte b + 1 of the rows above comes in.
        if ((column & 7) == 0 && (column >> 3) + 1 < bpl) {
            if (above.have1) above1 |= above.up1[(column >> 3) + 1];
            if (!TwoLine && above.have2) above2 |= above.up2[(column >> 3) + 1];
        }
        const uint32_t cx =
            lowestContext<TwoLine>(curBits, above1, above2, lowestAboveMask<TwoLine>(false), farAdaptivePixel(row, column, tx));
        const int pixel = arithDecide(window, cx);
        if (pixel < 0) {
            complete = false;
            break;
        }
        curBits = (curBits << 1) | uint32_t(pixel);
        above1 <<= 1;
        if (!TwoLine) above2 <<= 1;
        ++column;
        if ((column & 7) == 0 || column == width) row[(column - 1) >> 3] = uint8_t(curBits);
    }
    r = LowestLayerRow{column, curBits, above1, above2};
    return complete;
}

template <bool Dp, bool Typical>
bool decodeDifferentialRowFar(ArithWindow& window, DifferentialRegisters& registers, uint32_t& columnRef,
                              const DifferentialRow& k, uint32_t tx) {
    DifferentialRegisters r = registers;
    uint32_t column = columnRef;
    const uint32_t rowParity = k.rowBits >> 11;
    bool complete = true;
    while (column < k.width) {
        if ((column & 15) == 0 && (column >> 4) + 1 < k.bplLow) {
            const uint32_t next = (column >> 4) + 1;
            r.lowBelow |= k.lowBelowRow[next];
            r.lowCur |= k.lowRow[next];
            if (k.haveLowAbove) r.lowAbove |= k.lowAboveRow[next];
        }
        if ((column & 7) == 0 && (column >> 3) + 1 < k.bpl) {
            if (k.haveAbove1) r.above1 |= k.up1[(column >> 3) + 1];
            if (k.haveAbove2) r.above2 |= k.up2[(column >> 3) + 1];
        }
        const uint32_t odd = column & 1;
        int pixel = -1;
        if (Typical) pixel = parentsAgree(r.lowAbove, r.lowCur, r.lowBelow, PAIR_PARENTS);
        if (Dp && pixel < 0) {
            const uint8_t entry =
                k.dpTable[deterministicSlot(r.curBits, r.above1, r.above2, r.lowAbove, r.lowCur, odd, rowParity)];
            if (entry != DP_NOT_DETERMINED) pixel = entry;
        }
        if (pixel < 0) {
            pixel = arithDecide(window, differentialContext(r.curBits, r.above1, r.above2, r.lowCur, r.lowBelow, odd,
                                                            rowParity, DIFFERENTIAL_ABOVE_MOVED,
                                                            farAdaptivePixel(k.row, column, tx)));
            if (pixel < 0) {
                complete = false;
                break;
            }
        }
        r.curBits = (r.curBits << 1) | uint32_t(pixel);
        r.above1 <<= 1;
        r.above2 <<= 1;
        ++column;
        if (odd) {  // the low rows move on after each pair
            r.lowBelow <<= 1;
            r.lowCur <<= 1;
            r.lowAbove <<= 1;
        }
        if ((column & 7) == 0 || column == k.width) k.row[(column - 1) >> 3] = uint8_t(r.curBits);
    }
    registers = r;
    columnRef = column;
    return complete;
}
