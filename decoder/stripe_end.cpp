// The end of a stripe data entity (SDNORM or SDRST): the stripe's remaining pixels
// from zero bits, its rows to the row sink as the pass plan says, the coder of its
// plane and layer made ready for their next stripe, and the counters moved on.
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"

namespace {

// Moves the counters to the next stripe data entity. True when the image is complete.
bool advanceCounters(DecoderState* state) {
    uint32_t limit[3];
    limit[state->nesting[LOOP_STRIPE]] = state->stripeCount - 1;
    limit[state->nesting[LOOP_LAYER]] = state->D;
    limit[state->nesting[LOOP_PLANE]] = uint32_t(state->P) - 1;
    for (int element = 2; element >= 0; --element) {
        state->counters[element] += 1;
        if (state->counters[element] <= limit[element]) return false;
        if (element == 0) return true;
        state->counters[element] = 0;
    }
    return true;
}

// Keeps what the planes need after stripe s of layer d, plane p, and hands the
// stripe's rows to the sink once its last plane has ended, when the layer has a pass.
int32_t deliverStripe(DecoderState* state, uint32_t s, uint32_t d, uint32_t p) {
    const LayerGeometry layer = layerGeometry(state, d);
    const uint32_t firstRow = stripeFirstRow(s, layer.stripeHeight);
    const uint32_t rowCount = stripeRows(firstRow, layer.stripeHeight, layer.height);
    // Row by row, every row went out as it was complete, and the rows above the next
    // stripe are already in place.
    if (state->rowByRow) return FLT_SUCCESS;
    if (state->D == 0) {
        const bool whole = state->wholePlanes && p + 1 < state->P;
        if (!whole && s + 1 < state->stripeCount) {
            // The stripe's last two rows become the rows above the next stripe.
            uint8_t* buffer = state->planeStripes[p];
            std::memmove(buffer, buffer + size_t(state->L0) * layer.bpl, 2 * size_t(layer.bpl));
        }
    } else if (state->keptImages && state->keptImages[p] && d == state->targetLayer && rowCount > 0) {
        // Keep this plane's rows of the final layer before its higher layers overwrite them.
        const size_t offset = size_t(firstRow) * layer.bpl;
        std::memcpy(state->keptImages[p] + offset, state->layerImages[d & 1][p] + offset, size_t(rowCount) * layer.bpl);
    }
    if (p + 1 < state->P || state->passFlags[d] == NO_PASS) return FLT_SUCCESS;
    return deliverLines(state, rowCount, firstRow, state->passFlags[d]);
}

}  // namespace

void endStripeData(DecoderState* state) {
    arithDataEnded(&currentLayerState(state)->coder);
    state->stripeDecoder(state, nullptr, 0);
}

int32_t endStripe(DecoderState* state, bool reset) {
    endStripeData(state);

    const uint32_t s = currentStripe(state);
    const uint32_t d = currentLayer(state);
    const uint32_t p = currentPlane(state);
    FLT_TRY(deliverStripe(state, s, d, p));

    LayerState* own = currentLayerState(state);
    own->coder.keepContexts = (s + 1 >= state->stripeCount || reset) ? 0 : 1;
    reinitArithDecoder(&own->coder);
    own->resetSeen = reset ? 1 : 0;

    state->column = 0;
    state->stripeLine = 0;
    state->lineStart = 1;
    state->atMoveCount = 0;
    state->stripeCoded = 0;

    const bool complete = advanceCounters(state);
    state->markerLength = 0;
    if (complete) return DECODER_DONE;

    // With the layer loop outermost, never start a layer larger than the bitmap or
    // above the one the bitmap asked for.
    const uint32_t e = currentLayer(state);
    if (isOutermost(state, LOOP_LAYER) && e != d) {
        const LayerGeometry next = layerGeometry(state, e);
        if (next.width > state->sink.bitmapWidth || next.height > state->sink.bitmapHeight) return DECODER_DONE;
        if (e > state->targetLayer) return DECODER_DONE;
    }
    return DECODER_GO_ON;
}
