// The working record of one save: layer count and geometry, the coding parameters
// written in the header, and the per-plane memory of the stripe encoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arith/arith_encoder.h"
#include "arith/output_file.h"
#include "format/geometry.h"

// Coding parameters a save may ask for instead of the defaults. The entry point
// always uses the defaults; tests ask for others to reproduce files of other
// encoders and to exercise the deterministic-prediction path.
struct EncoderSettings {
    uint8_t options;  // the header's Options byte (bit 0x80 and DPPRIV/DPLAST must be clear)
    uint8_t MX;       // largest adaptive-pixel offset, 0..32; 0 = the pixel never moves
    uint32_t L0;      // rows per layer-0 stripe; 0 = the stripe-height rule
};

// Options written by default: typical prediction on both kinds of layer. Deterministic
// prediction stays off because this module's prediction table is not the standard's,
// and a file announcing it would decode wrongly elsewhere.
inline constexpr uint8_t ENCODER_DEFAULT_OPTIONS = 0x18;  // TPDON | TPBON
inline constexpr uint8_t ENCODER_DEFAULT_MX = 8;
inline constexpr uint8_t ENCODER_ORDER = 0x03;  // ILEAVE | SMID: layer, stripe, plane

inline constexpr EncoderSettings defaultEncoderSettings() {
    return EncoderSettings{ENCODER_DEFAULT_OPTIONS, ENCODER_DEFAULT_MX, 0};
}

struct EncoderState {
    uint8_t topLayer;       // halvings between the bitmap and layer 0 (D + reductions)
    uint8_t DL;             // lowest layer in the file: 0
    uint8_t D;              // highest layer in the file
    uint8_t P;              // bit planes
    uint32_t width;         // bitmap width (full size)
    uint32_t height;        // bitmap height
    uint32_t L0;            // rows per stripe at layer 0
    uint16_t stripeCount;   // stripes of every layer
    uint8_t MX;
    uint8_t MY;
    uint8_t order;
    uint8_t options;
    const uint8_t* dpTable;         // shared constant table, never released
    OutputFile* output;             // owned; opened and closed by the save path
    const uint8_t* rrTable;         // shared constant table, never released
    uint8_t* atX;                   // owned: P bytes, adaptive-pixel offset per plane
    ArithEncoder* coders;           // owned: P records, each owning its 4096 context bytes
    const uint8_t* codeRows;        // first row of the stripe to code (not owned)
    const uint8_t* lowRows;         // same stripe in the next lower layer (not owned)
    uint8_t** stripeBuffers;        // owned: stripeCount x (topLayer + 1) x P row buffers
    uint8_t* columnStates;          // owned: ceil(width / 2) bytes for the differential encoder
    uint32_t invert;                // 1: one-plane rows are complemented before coding
};

// Entries of the stripe-buffer table (checked to fit in 32 bits when it is built).
inline uint32_t stripeBufferSlots(const EncoderState* state) {
    return uint32_t(state->stripeCount) * (state->topLayer + 1u) * state->P;
}

// Entry of the stripe-buffer table for stripe s, layer d, plane p.
inline uint8_t** stripeBufferSlot(EncoderState* state, uint32_t s, uint32_t d, uint32_t p) {
    return state->stripeBuffers + (size_t(s) * (state->topLayer + 1u) + d) * state->P + p;
}

// Layer d (0..topLayer; topLayer is the bitmap's full size).
inline LayerGeometry layerGeometry(const EncoderState* state, uint32_t d) {
    return layerGeometry(state->width, state->height, state->topLayer, state->L0, d);
}
