// The stripe decoder of single-layer files: each plane's stripe is rebuilt into
// its stripe buffer (or, for the planes that keep a whole image, into the rows of
// that stripe), where the two rows above the stripe are still present. Far: made for
// a header whose MX lets the adaptive pixel move beyond the registers (stripe_far.cpp).
#pragma once

#include "decoder/decoder.h"
#include "decoder/lowest_layer.h"
#include "format/geometry.h"

template <bool Far>
[[gnu::always_inline]] inline uint32_t decodeStripeSingleAs(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    const uint32_t s = currentStripe(state);
    const uint32_t p = currentPlane(state);
    LayerState* own = layerState(state, p, 0);
    ArithDecoder* coder = &own->coder;
    coder->next = bytes;
    coder->end = bytes + count;

    const LayerGeometry layer = layerGeometry(state, 0);
    const bool whole = state->wholePlanes && p + 1 < state->P;
    uint8_t* rows = state->planeStripes[p] + (whole ? size_t(s) * state->L0 * layer.bpl : 0) + 2 * size_t(layer.bpl);
    decodeLowestStripe<Far>(state, own, rows, layer, s, s * state->L0);
    return uint32_t(coder->next - bytes);
}
