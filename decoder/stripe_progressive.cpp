// The stripe decoder of files with several layers. Layer 0 is decoded with the
// lowest-layer procedure; every higher layer is decoded against the complete image
// of the layer below, under the differential template, with typical prediction for
// pairs of rows (TPDON) and deterministic prediction (DPON). Each layer goes into
// the plane's image of its parity, so the layer below stays whole meanwhile.
#include <cstring>

#include "decoder/decoder.h"
#include "decoder/lowest_layer.h"
#include "decoder/row_setup.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/row_kinds.h"
#include "format/template_lanes.h"
#include "format/templates.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

namespace {

struct DifferentialFrame {
    uint8_t* image;           // this layer's image
    const uint8_t* lowImage;  // the complete image of the layer below
    uint32_t width, height, stripeHeight, bpl;
    uint32_t lowHeight, bplLow;
    uint32_t firstRow;        // layer row of the stripe's row 0
    LayerState* layer;        // this plane's layer: its offset and typical state
    uint8_t resetSeen;
    const uint8_t* dpTable;   // null: no deterministic prediction
};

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

WhiteRun whiteRunFor(int32_t tx, uint32_t rowParity, const uint8_t* dpTable) {
    WhiteRun run;
    run.cxEven = differentialContext(0, 0, 0, 0, 0, 0, rowParity, 0, 0);
    run.cxOdd = differentialContext(0, 0, 0, 0, 0, 1, rowParity, 0, 0);
    // The template's fields seen from a byte's start (format/templates.h derives them);
    // with deterministic prediction also the index's, so that every pixel looks up
    // index 0 of its phase. This module's table leaves both open there; a table that
    // predicts them gets no runs.
    const DifferentialRunMasks masks = differentialRunMasks(tx, rowParity, dpTable != nullptr);
    run.curMask = masks.cur;
    run.above1Mask = masks.above1;
    run.above2Mask = masks.above2;
    run.lowAboveMask = masks.lowAbove;
    run.possible = true;
    if (dpTable) {
        constexpr const DeterministicTemplate& t = DETERMINISTIC_TEMPLATE;
        run.possible = dpTable[rowParity ? t.offset[2] : t.offset[0]] == DP_NOT_DETERMINED &&
                       dpTable[rowParity ? t.offset[3] : t.offset[1]] == DP_NOT_DETERMINED;
    }
    return run;
}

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
// when the decoder ran out.
template <bool Odd, bool Dp, bool DefaultAt, bool Typical>
inline int differentialPixel(ArithWindow& window, const uint16_t* contexts, const uint16_t* slots, uint32_t i,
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
bool decodeDifferentialRow(ArithWindow& windowRef, DifferentialRegisters& registers, uint32_t& columnRef,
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
        _mm_store_si128(reinterpret_cast<__m128i*>(contexts),
                        differentialLanes<DefaultAt, Typical>(r.above1 >> late, r.above2 >> late, r.lowAbove, r.lowCur,
                                                              r.lowBelow, k.rowBits >> 11));
        if (Dp) {
            _mm_store_si128(reinterpret_cast<__m128i*>(slots),
                            deterministicLanes(r.above1 >> late, r.above2 >> late, r.lowAbove, r.lowCur,
                                               k.rowBits >> 11));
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

void decodeDifferentialLayer(DecoderState* state, ArithDecoder* coder, const DifferentialFrame& f) {
    uint32_t column = state->column;
    uint32_t line = state->stripeLine;
    DifferentialRegisters r = state->differential;
    const uint32_t bpl = f.bpl;
    const uint32_t bplLow = f.bplLow;
    const uint32_t width = f.width;
    const bool typicalPrediction = (state->options & OPT_TPDON) != 0;
    ArithWindow window = openArithWindow(coder);

    uint32_t y = f.firstRow + line;
    while (line < f.stripeHeight && y < f.height) {
        if (column == 0) applyAtMoves(state, line, &f.layer->atX);
        const int32_t tx = f.layer->atX;
        DifferentialRow k;
        // Adaptive pixel: hi(x - 1, y - 1) at its default place, else hi(x - tx, y)
        // when that pixel is already decoded, 0 otherwise.
        k.atShift = tx > 0 ? uint32_t(tx - 1) : 0;
        k.atMask = tx > 0 ? 1 : 0;

        const uint32_t Y = y >> 1;
        const uint32_t rowParity = y & 1;
        k.rowBits = rowParity << 11;
        k.dpTable = f.dpTable;
        k.run = whiteRunFor(tx, rowParity, f.dpTable);
        k.lowRow = f.lowImage + size_t(Y) * bplLow;
        // The last low row of a stripe, and of the layer, stands in for the row below it.
        const bool bottom = (line >> 1) + 1 >= (f.stripeHeight >> 1) || Y + 1 >= f.lowHeight;
        k.lowBelowRow = bottom ? k.lowRow : k.lowRow + bplLow;

        if (typicalPrediction && state->lineStart) {
            const int bit = arithDecide(window, TP_CONTEXT_DIFFERENTIAL);
            if (bit < 0) break;
            f.layer->lntp = bit > 0 ? 1 : 0;
            state->lineStart = 0;
        }
        k.typicalPair = typicalPrediction && f.layer->lntp == 0;

        k.row = f.image + size_t(y) * bpl;
        const RowsAbove above = rowsAbove(k.row, line, y, bpl, f.resetSeen);
        k.haveAbove1 = above.have1;
        k.haveAbove2 = above.have2;
        k.up1 = above.up1;
        k.up2 = above.up2;
        // The low row above exists where row y - 2 does (only rows that exist are read).
        k.haveLowAbove = k.haveAbove2;
        k.lowAboveRow = k.haveLowAbove ? k.lowRow - bplLow : k.lowRow;
        k.width = width;
        k.bpl = bpl;
        k.bplLow = bplLow;
        if (column == 0) {
            r.curBits = 0;
            r.above1 = k.haveAbove1 ? uint32_t(k.up1[0]) << 8 : 0;
            r.above2 = k.haveAbove2 ? uint32_t(k.up2[0]) << 8 : 0;
            r.lowAbove = k.haveLowAbove ? uint32_t(k.lowAboveRow[0]) << 8 : 0;
            r.lowCur = uint32_t(k.lowRow[0]) << 8;
            r.lowBelow = uint32_t(k.lowBelowRow[0]) << 8;
        }

        // The row decoder made for this row: with deterministic prediction or not,
        // adaptive pixel at its default place or moved, in a typical pair or not.
        const bool complete = withKinds(
            [&]<bool Dp, bool DefaultAt, bool Typical>() {
                return decodeDifferentialRow<Dp, DefaultAt, Typical>(window, r, column, k);
            },
            f.dpTable != nullptr, tx == 0, k.typicalPair);
        if (!complete) break;

        alignRowTail(k.row, bpl, width);
        column = 0;
        if (line & 1) state->lineStart = 1;  // the next pair of rows gets its own bit
        ++line;
        ++y;
    }

    closeArithWindow(coder, window);
    state->column = column;
    state->stripeLine = line;
    state->differential = r;
}

}  // namespace

uint32_t decodeStripeProgressive(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    const uint32_t s = currentStripe(state);
    const uint32_t d = currentLayer(state);
    const uint32_t p = currentPlane(state);
    LayerState* own = layerState(state, p, d);
    ArithDecoder* coder = &own->coder;
    coder->next = bytes;
    coder->end = bytes + count;

    // With the layer loop outermost the layer images are sized for targetLayer, and
    // the byte-stream input ends the image before any layer above it.
    if (isOutermost(state, LOOP_LAYER) && d > state->targetLayer) return 0;

    const LayerGeometry layer = layerGeometry(state, d);
    const uint32_t firstRow = stripeFirstRow(s, layer.stripeHeight);
    const uint8_t resetSeen = own->resetSeen;

    if (d == 0) {  // the lowest-layer procedure applies its own top reset
        if (firstRow < layer.height) {
            decodeLowestStripe(state, own, state->layerImages[0][p] + size_t(firstRow) * layer.bpl, layer, s,
                               firstRow);
        }
        return uint32_t(coder->next - bytes);
    }

    if (firstRow >= layer.height) return 0;  // a stripe past the layer's end has nothing to decode
    applyTopReset(state, own, s);
    const LayerGeometry low = layerGeometry(state, d - 1);
    DifferentialFrame frame;
    frame.image = state->layerImages[d & 1][p];
    frame.lowImage = state->layerImages[(d + 1) & 1][p];
    frame.width = layer.width;
    frame.height = layer.height;
    frame.stripeHeight = layer.stripeHeight;
    frame.bpl = layer.bpl;
    frame.lowHeight = low.height;
    frame.bplLow = low.bpl;
    frame.firstRow = firstRow;
    frame.layer = own;
    frame.resetSeen = resetSeen;
    frame.dpTable = (state->options & OPT_DPON) != 0 ? DeterministicPredictionTable : nullptr;
    decodeDifferentialLayer(state, coder, frame);
    return uint32_t(coder->next - bytes);
}
