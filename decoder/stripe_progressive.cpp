// The stripe decoder of files with several layers. Layer 0 is decoded with the
// lowest-layer procedure; every higher layer is decoded against the complete image
// of the layer below, under the differential template, with typical prediction for
// pairs of rows (TPDON) and deterministic prediction (DPON). Each layer goes into
// the plane's image of its parity, so the layer below stays whole meanwhile.
#include "decoder/decoder.h"
#include "decoder/lowest_layer.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"
#include "tables/deterministic_prediction_table.h"

namespace {

// Registers of the differential procedure, as kept in decoderRegisters. Windows are
// aligned at bit 15: the high-resolution ones on pixel x, the low-resolution ones on
// its parent column X = x / 2 (bit 16 is X - 1, bit 14 is X + 1).
struct DifferentialRegisters {
    uint32_t curBits;   // row y decoded so far, hi(x - 1, y) in bit 0
    uint32_t above1;    // row y - 1
    uint32_t above2;    // row y - 2
    uint32_t lowBelow;  // low row Y + 1 (or Y at a stripe's or the layer's last low row)
    uint32_t lowCur;    // low row Y
    uint32_t lowAbove;  // low row Y - 1
};

struct DifferentialFrame {
    uint8_t* image;           // this layer's image
    const uint8_t* lowImage;  // the complete image of the layer below
    uint32_t width, height, stripeHeight, bpl;
    uint32_t lowHeight, bplLow;
    uint32_t firstRow;        // layer row of the stripe's row 0
    int32_t* atX;
    uint8_t* lntp;
    uint8_t resetSeen;
    const uint8_t* dpTable;   // null: no deterministic prediction
};

// Whether the low-resolution pixels in bits `mask` of the three low rows are all 0
// or all 1: that value, else -1. Bits 14..16 are the nine pixels around the parent.
inline int agreeingParents(const DifferentialRegisters& r, uint32_t mask) {
    if (((r.lowAbove | r.lowCur | r.lowBelow) & mask) == 0) return 0;
    if ((r.lowAbove & r.lowCur & r.lowBelow & mask) == mask) return 1;
    return -1;
}
inline constexpr uint32_t NINE_PARENTS = 0x1C000;   // X - 1 .. X + 1
inline constexpr uint32_t BYTE_PARENTS = 0x1F800;   // X - 1 .. X + 4: the parents of 8 pixels from x

void decodeDifferentialLayer(DecoderState* state, ArithDecoder* coder, const DifferentialFrame& f) {
    uint32_t column = state->column;
    uint32_t line = state->stripeLine;
    DifferentialRegisters r{state->decoderRegisters[0], state->decoderRegisters[1], state->decoderRegisters[2],
                            state->decoderRegisters[3], state->decoderRegisters[4], state->decoderRegisters[5]};
    const uint32_t bpl = f.bpl;
    const uint32_t bplLow = f.bplLow;
    const uint32_t width = f.width;
    const bool typicalPrediction = (state->options & OPT_TPDON) != 0;
    ArithWindow window = openArithWindow(coder);

    uint32_t y = f.firstRow + line;
    while (line < f.stripeHeight && y < f.height) {
        if (column == 0) applyAtMoves(state, line, f.atX);
        const int32_t tx = *f.atX;
        // Adaptive pixel: hi(x - 1, y - 1) at its default place, else hi(x - tx, y)
        // when that pixel is already decoded, 0 otherwise.
        const uint32_t aboveMask = tx == 0 ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
        const uint32_t atShift = tx > 0 ? uint32_t(tx - 1) : 0;
        const uint32_t atMask = tx > 0 ? 1 : 0;

        const uint32_t Y = y >> 1;
        const uint32_t rowParity = y & 1;
        const uint8_t* lowRow = f.lowImage + size_t(Y) * bplLow;
        // The last low row of a stripe, and of the layer, stands in for the row below it.
        const bool bottom = (line >> 1) + 1 >= (f.stripeHeight >> 1) || Y + 1 >= f.lowHeight;
        const uint8_t* lowBelowRow = bottom ? lowRow : lowRow + bplLow;

        if (typicalPrediction && state->lineStart) {
            const int bit = arithDecide(window, TP_CONTEXT_DIFFERENTIAL);
            if (bit < 0) break;
            *f.lntp = bit > 0 ? 1 : 0;
            state->lineStart = 0;
        }
        const bool typicalPair = typicalPrediction && *f.lntp == 0;

        uint8_t* row = f.image + size_t(y) * bpl;
        const bool haveAbove1 = line >= 1 || (y >= 1 && f.resetSeen == 0);
        const bool haveAbove2 = line >= 2 || (y >= 2 && f.resetSeen == 0);
        const bool haveLowAbove = haveAbove2;
        // Only rows that exist are read; the others are never pointed at.
        const uint8_t* up1 = haveAbove1 ? row - bpl : row;
        const uint8_t* up2 = haveAbove2 ? row - 2 * size_t(bpl) : row;
        const uint8_t* lowAboveRow = haveLowAbove ? lowRow - bplLow : lowRow;
        if (column == 0) {
            r.curBits = 0;
            r.above1 = haveAbove1 ? uint32_t(up1[0]) << 8 : 0;
            r.above2 = haveAbove2 ? uint32_t(up2[0]) << 8 : 0;
            r.lowAbove = haveLowAbove ? uint32_t(lowAboveRow[0]) << 8 : 0;
            r.lowCur = uint32_t(lowRow[0]) << 8;
            r.lowBelow = uint32_t(lowBelowRow[0]) << 8;
        }

        bool outOfData = false;
        while (column < width) {
            if ((column & 15) == 0) {
                const uint32_t lowByte = column >> 4;
                if (lowByte + 1 < bplLow) {
                    r.lowBelow |= lowBelowRow[lowByte + 1];
                    r.lowCur |= lowRow[lowByte + 1];
                    if (haveLowAbove) r.lowAbove |= lowAboveRow[lowByte + 1];
                }
            }
            if ((column & 7) == 0) {
                const uint32_t byteIndex = column >> 3;
                if (byteIndex + 1 < bpl) {
                    if (haveAbove1) r.above1 |= up1[byteIndex + 1];
                    if (haveAbove2) r.above2 |= up2[byteIndex + 1];
                }
            }

            // A typical pair of rows over low pixels that all agree: a whole byte at once.
            if (typicalPair && (column & 7) == 0 && column + 8 <= width) {
                const int value = agreeingParents(r, BYTE_PARENTS);
                if (value >= 0) {
                    const uint32_t bits = value ? 0xFF : 0;
                    r.curBits = (r.curBits << 8) | bits;
                    r.above1 <<= 8;
                    r.above2 <<= 8;
                    r.lowBelow <<= 4;
                    r.lowCur <<= 4;
                    r.lowAbove <<= 4;
                    column += 8;
                    row[(column - 1) >> 3] = uint8_t(bits);
                    continue;
                }
            }

            const uint32_t odd = column & 1;
            int pixel = typicalPair ? agreeingParents(r, NINE_PARENTS) : -1;
            if (pixel < 0 && f.dpTable) {
                const uint8_t entry =
                    f.dpTable[deterministicSlot(r.curBits, r.above1, r.above2, r.lowAbove, r.lowCur, odd, rowParity)];
                if (entry != DP_NOT_DETERMINED) pixel = entry;
            }
            if (pixel < 0) {
                const uint32_t adaptive = (r.curBits >> atShift) & atMask;
                pixel = arithDecide(window, differentialContext(r.curBits, r.above1, r.above2, r.lowCur, r.lowBelow, odd,
                                                               rowParity, aboveMask, adaptive));
                if (pixel < 0) {
                    outOfData = true;
                    break;
                }
            }

            r.curBits = (r.curBits << 1) | uint32_t(pixel);
            ++column;
            r.above1 <<= 1;
            r.above2 <<= 1;
            if (odd) {  // the pair is complete: the parents move on
                r.lowBelow <<= 1;
                r.lowCur <<= 1;
                r.lowAbove <<= 1;
            }
            if ((column & 7) == 0 || column == width) row[(column - 1) >> 3] = uint8_t(r.curBits);
        }
        if (outOfData) break;

        row[bpl - 1] = uint8_t(row[bpl - 1] << (8 * bpl - width));
        column = 0;
        if (line & 1) state->lineStart = 1;  // the next pair of rows gets its own bit
        ++line;
        ++y;
    }

    closeArithWindow(coder, window);
    state->column = column;
    state->stripeLine = line;
    state->decoderRegisters[0] = r.curBits;
    state->decoderRegisters[1] = r.above1;
    state->decoderRegisters[2] = r.above2;
    state->decoderRegisters[3] = r.lowBelow;
    state->decoderRegisters[4] = r.lowCur;
    state->decoderRegisters[5] = r.lowAbove;
}

}  // namespace

uint32_t decodeStripeProgressive(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    const uint32_t s = currentStripe(state);
    const uint32_t d = currentLayer(state);
    const uint32_t p = currentPlane(state);
    const uint32_t index = d - state->DL;
    ArithDecoder* coder = &state->coders[p][index];
    coder->next = bytes;
    coder->end = bytes + count;

    // With the layer loop outermost the layer images are sized for targetLayer, and
    // the byte-stream input ends the image before any layer above it.
    if (StripeOrderTable[state->order & 7][LOOP_LAYER] == 0 && d > state->targetLayer) return 0;

    const LayerGeometry layer = layerGeometry(state, d);
    const uint32_t firstRow = stripeFirstRow(s, layer.stripeHeight);
    int32_t* atX = &state->atX[p][index];
    uint8_t* lntp = &state->lntp[p][index];
    const uint8_t resetSeen = state->resetSeen[p][index];

    if (d == 0) {  // the lowest-layer procedure applies its own top reset
        LowestLayerFrame frame;
        frame.rows = state->layerImages[0][p] + size_t(firstRow) * layer.bpl;
        frame.width = layer.width;
        frame.height = layer.height;
        frame.stripeHeight = layer.stripeHeight;
        frame.bpl = layer.bpl;
        frame.stripe = s;
        frame.firstRow = firstRow;
        frame.atX = atX;
        frame.lntp = lntp;
        frame.resetSeen = resetSeen;
        if (firstRow < layer.height) {
            if ((state->options & OPT_LRLTWO) != 0) {
                decodeLowestLayer<true>(state, coder, frame);
            } else {
                decodeLowestLayer<false>(state, coder, frame);
            }
        }
        return uint32_t(coder->next - bytes);
    }

    if (firstRow >= layer.height) return 0;  // a stripe past the layer's end has nothing to decode
    // Top reset: a stripe that starts the layer, or follows an SDRST, starts afresh.
    if (state->column == 0 && state->stripeLine == 0 && (s == 0 || resetSeen != 0)) {
        *atX = 0;
        if (state->lineStart) *lntp = 1;
    }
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
    frame.atX = atX;
    frame.lntp = lntp;
    frame.resetSeen = resetSeen;
    frame.dpTable = (state->options & OPT_DPON) != 0 ? state->dpTable : nullptr;
    decodeDifferentialLayer(state, coder, frame);
    return uint32_t(coder->next - bytes);
}
