// The stripe decoder of single-layer files: each plane's stripe is rebuilt into
// its stripe buffer (or, for the planes that keep a whole image, into the rows of
// that stripe), where the two rows above the stripe are still present.
#include "decoder/decoder.h"
#include "decoder/lowest_layer.h"
#include "format/geometry.h"
#include "format/header.h"

uint32_t decodeStripeSingle(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    const uint32_t s = currentStripe(state);
    const uint32_t p = currentPlane(state);
    ArithDecoder* coder = &state->coders[p][0];
    coder->next = bytes;
    coder->end = bytes + count;

    const uint32_t bpl = bytesPerRow(state->XD);
    const bool whole = state->wholePlanes && p + 1 < state->P;
    uint8_t* stripeRows = state->planeStripes[p] + (whole ? size_t(s) * state->L0 * bpl : 0) + 2 * size_t(bpl);

    LowestLayerFrame frame;
    frame.rows = stripeRows;
    frame.width = state->XD;
    frame.height = state->YD;
    frame.stripeHeight = state->L0;
    frame.bpl = bpl;
    frame.stripe = s;
    frame.firstRow = s * state->L0;
    frame.atX = &state->atX[p][0];
    frame.lntp = &state->lntp[p][0];
    frame.resetSeen = state->resetSeen[p][0];

    if ((state->options & OPT_LRLTWO) != 0) {
        decodeLowestLayer<true>(state, coder, frame);
    } else {
        decodeLowestLayer<false>(state, coder, frame);
    }
    return uint32_t(coder->next - bytes);
}
