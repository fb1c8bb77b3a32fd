// The lowest-layer procedure: rebuilds the rows of one stripe of one plane of the
// lowest layer, pixel by pixel under the two-line or three-line template with its
// adaptive pixel, and with typical prediction (TPBON). Shared by the single-layer
// stripe decoder and by the progressive one for layer 0. Resumable at any decision:
// everything it needs to continue is in the DecoderState.
#pragma once

#include <cstdint>
#include <cstring>

#include "arith/arith_decoder.h"
#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/row_setup.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/row_kinds.h"
#include "format/templates.h"
#include "format/typical_prediction.h"

// Where the stripe lives and how large it is.
struct LowestLayerFrame {
    uint8_t* rows;          // row 0 of the stripe; the rows above it lie at -bpl and -2 * bpl
    uint32_t width;         // pixels per row
    uint32_t height;        // rows of the layer
    uint32_t stripeHeight;  // rows of a stripe
    uint32_t bpl;           // bytes per row
    uint32_t stripe;        // stripe number s
    uint32_t firstRow;      // layer row of the stripe's row 0
    LayerState* layer;      // this plane's layer 0: its offset and typical state
    uint8_t resetSeen;      // the previous stripe of this plane and layer ended with SDRST
};

// Applies the ATMOVE entries held for the stripe to the row about to start; a later
// entry for the same row wins.
inline void applyAtMoves(const DecoderState* state, uint32_t stripeLine, int32_t* atX) {
    for (int32_t i = 0; i < state->atMoveCount; ++i) {
        if (state->atMoveLine[i] == stripeLine) *atX = state->atMoveTx[i];
    }
}

// The adaptive pixel (x - tx, y) comes from curBits, where pixel x - k sits in bit
// k - 1. Offsets that point at a pixel not decoded yet (tx <= 0 other than the
// default place) give 0; curBits is cleared at each row start, so pixels left of
// column 0 are 0 as well.
struct AdaptivePixel {
    uint32_t shift;  // tx - 1
    uint32_t mask;   // 1 when the adaptive pixel comes from curBits
    uint32_t aboveMask;  // the template's bits taken from above1
    // The bits that must be 0 for the eight pixels from a byte's start to have context
    // 0 while they decode as 0: the pixels the template reaches left of the byte
    // (curBits) and in the rows above (above1 and above2, their next byte fetched).
    uint32_t runCurMask;
    uint32_t runAbove1Mask;
    uint32_t runAbove2Mask;
};

template <bool TwoLine>
inline AdaptivePixel adaptivePixelFor(int32_t tx) {
    AdaptivePixel at;
    // At the default place (tx = 0) the pixel is read from above1 with the template.
    at.shift = tx > 0 ? uint32_t(tx - 1) : 0;
    at.mask = tx > 0 ? 1 : 0;
    at.aboveMask = lowestAboveMask<TwoLine>(tx == 0);
    // The template's fields seen from a byte's start (format/templates.h derives them).
    at.runCurMask = LOWEST_RUN_CUR<TwoLine> | adaptiveRunBits(tx);
    at.runAbove1Mask = tx == 0 ? LOWEST_RUN_ABOVE1_DEFAULT<TwoLine> : LOWEST_RUN_ABOVE1_MOVED<TwoLine>;
    at.runAbove2Mask = LOWEST_RUN_ABOVE2<TwoLine>;
    return at;
}

template <bool TwoLine, bool DefaultAt>
inline uint32_t lowestLayerContext(uint32_t curBits, uint32_t above1, uint32_t above2, const AdaptivePixel& at) {
    if (DefaultAt) return lowestContext<TwoLine>(curBits, above1, above2, lowestAboveMask<TwoLine>(true), 0);
    return lowestContext<TwoLine>(curBits, above1, above2, at.aboveMask, (curBits >> at.shift) & at.mask);
}

// Whether the eight pixels from a byte's start see nothing but white (their fields
// from the registers at the byte's start, the next bytes of the rows above fetched)
// and all decide 0 at once.
inline bool whiteByteAhead(ArithWindow& window, uint32_t curBits, uint32_t above1, uint32_t above2,
                           const AdaptivePixel& at) {
    return ((curBits & at.runCurMask) | (above1 & at.runAbove1Mask) | (above2 & at.runAbove2Mask)) == 0 &&
           arithDecideZeros(window, 0, 8);
}

// The template's registers along one row.
struct LowestLayerRow {
    uint32_t column;
    uint32_t curBits;
    uint32_t above1;
    uint32_t above2;
};

// The offset the registers' row loops are made for. Far: the stripe decoder of a header
// whose MX lets the adaptive pixel move beyond the registers; such a row takes the far
// row instead (far_adaptive_pixel.h), and the registers' masks are worked out for the
// default place, unused.
template <bool Far>
inline int32_t registerOffset(int32_t tx) {
    if constexpr (Far) return tx > int32_t(MAX_AT_OFFSET) ? 0 : tx;
    return tx;
}

// A row whose adaptive pixel lies beyond the registers (far_adaptive_pixel.h).
template <bool TwoLine>
bool decodeLowestRowFar(ArithWindow& window, LowestLayerRow& r, uint8_t* row, const RowsAbove& above, uint32_t width,
                        uint32_t bpl, uint32_t tx);

// Decodes the row from r.column to its end, or until the decoder runs out (false).
// At each byte's start, a byte whose eight pixels have context 0 for as long as they
// are 0 is decoded at once when the coder's registers show that all eight decisions
// give 0 without renormalising.
template <bool TwoLine, bool DefaultAt>
inline bool decodeLowestLayerRow(ArithWindow& window, LowestLayerRow& r, uint8_t* row,
                                                        const uint8_t* up1, const uint8_t* up2, bool haveAbove1,
                                                        bool haveAbove2, uint32_t width, uint32_t bpl,
                                                        const AdaptivePixel& at) {
    uint32_t column = r.column;
    uint32_t curBits = r.curBits;
    uint32_t above1 = r.above1;
    uint32_t above2 = r.above2;
    // At byte b's start: byte b + 1 of the rows above comes in.
    auto fetchAbove = [&](uint32_t b) __attribute__((always_inline)) {
        if (b + 1 < bpl) {
            if (haveAbove1) above1 |= up1[b + 1];
            if (!TwoLine && haveAbove2) above2 |= up2[b + 1];
        }
    };
    bool complete = true;
    while (column < width) {
        const uint32_t byteIndex = column >> 3;
        if ((column & 7) == 0) {
            fetchAbove(byteIndex);
            if (column + 8 <= width && whiteByteAhead(window, curBits, above1, above2, at)) {
                // The bytes after it, for as long as the same holds for them.
                uint32_t b = byteIndex;
                do {
                    row[b] = 0;
                    curBits <<= 8;
                    above1 <<= 8;
                    if (!TwoLine) above2 <<= 8;
                    ++b;
                    if (8 * (b + 1) > width) break;
                    fetchAbove(b);
                } while (whiteByteAhead(window, curBits, above1, above2, at));
                column = 8 * b;
                continue;
            }
        }
        if ((column & 7) == 0 && column + 8 <= width) {
            // A whole byte as eight decisions written out, so that no loop branch sits among
            // decisions the processor cannot predict (photographs gain a few per cent).
            uint32_t k = 0;
#pragma GCC unroll 8
            for (; k < 8; ++k) {
                const int pixel =
                    arithDecide(window, lowestLayerContext<TwoLine, DefaultAt>(curBits, above1, above2, at));
                if (pixel < 0) break;
                curBits = (curBits << 1) | uint32_t(pixel);
                above1 <<= 1;
                if (!TwoLine) above2 <<= 1;
            }
            column += k;
            if (k != 8) {
                complete = false;
                break;
            }
        } else {
            do {
                const int pixel =
                    arithDecide(window, lowestLayerContext<TwoLine, DefaultAt>(curBits, above1, above2, at));
                if (pixel < 0) {
                    complete = false;
                    break;
                }
                curBits = (curBits << 1) | uint32_t(pixel);
                ++column;
                above1 <<= 1;
                if (!TwoLine) above2 <<= 1;
            } while ((column & 7) != 0 && column < width);
            if (!complete) break;
        }
        row[byteIndex] = uint8_t(curBits);
    }
    r.column = column;
    r.curBits = curBits;
    r.above1 = above1;
    r.above2 = above2;
    return complete;
}

// Runs the procedure until the stripe's rows are complete or the arithmetic decoder
// runs out of input. Keeps column, stripeLine, lineStart and the lowest-layer registers
// in the state. The body is lowest_layer_body.inc.
template <bool TwoLine>
inline void decodeLowestLayer(DecoderState* state, ArithDecoder* coder, const LowestLayerFrame& frame) {
    constexpr bool Far = false;
#include "decoder/lowest_layer_body.inc"
}

// The same for a header whose MX lets the adaptive pixel move beyond the registers: the
// far stripe decoders' alone (stripe_far.cpp).
template <bool TwoLine>
inline void decodeLowestLayerFar(DecoderState* state, ArithDecoder* coder, const LowestLayerFrame& frame) {
    constexpr bool Far = true;
#include "decoder/lowest_layer_body.inc"
}

// Decodes stripe s of layer 0 of a plane (own: its layer state), whose row 0 is at rows
// and whose first row in the layer is firstRow, under the template the options choose.
// Far: the adaptive pixel may move beyond the registers (registerOffset).
template <bool Far = false>
inline void decodeLowestStripe(DecoderState* state, LayerState* own, uint8_t* rows, const LayerGeometry& layer,
                               uint32_t s, uint32_t firstRow) {
    const LowestLayerFrame frame{rows, layer.width, layer.height, layer.stripeHeight, layer.bpl,
                                 s,    firstRow,    own,          own->resetSeen};
    withKinds(
        [&]<bool TwoLine>() {
            if constexpr (Far) {
                decodeLowestLayerFar<TwoLine>(state, &own->coder, frame);
            } else {
                decodeLowestLayer<TwoLine>(state, &own->coder, frame);
            }
        },
        (state->options & OPT_LRLTWO) != 0);
}
