// Sizes of the layers and stripes of the file being decoded.
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"
#include "format/geometry.h"

struct LayerGeometry {
    uint32_t width;         // pixels per row
    uint32_t height;        // rows
    uint32_t bpl;           // bytes per row
    uint32_t stripeHeight;  // rows per stripe
};

// Rows per stripe of layer d: L0 * 2^d. From 2^16 on a stripe holds more rows than
// any layer can have, so larger values are capped there (no shift goes past 31).
inline uint32_t stripeHeightOf(uint32_t L0, uint32_t d) {
    if (d >= 16) return 0x10000;
    const uint32_t h = L0 << d;  // L0 <= 65535: at most 2^31
    return h;
}

inline LayerGeometry layerGeometry(const DecoderState* state, uint32_t d) {
    LayerGeometry g;
    g.width = ceilShift(state->XD, uint32_t(state->D) - d);
    g.height = ceilShift(state->YD, uint32_t(state->D) - d);
    g.bpl = bytesPerRow(g.width);
    g.stripeHeight = stripeHeightOf(state->L0, d);
    return g;
}

// Stripes per layer: the count of layer 0.
inline uint32_t stripeCountFor(uint32_t YD, uint32_t D, uint32_t L0) {
    const uint32_t lowest = ceilShift(YD, D);
    return lowest / L0 + (lowest % L0 != 0 ? 1 : 0);
}

// The first row of stripe s in a layer whose stripes hold h rows, capped so that it
// never wraps; a stripe past the layer's end has no rows to deliver.
inline uint32_t stripeFirstRow(uint32_t s, uint32_t h) {
    const uint64_t row = uint64_t(s) * h;
    return row > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(row);
}
