// The working record of one save: layer count and geometry, the coding parameters
// written in the header, and the per-plane memory of the stripe encoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/codec_memory.h"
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
    CodecMemory memory;  // every block of the save comes from it
    uint8_t topLayer;       // halvings between the bitmap and layer 0 (D + reductions)
    uint8_t D;              // highest layer in the file; the lowest is always 0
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
    OutputFile output;              // the one writer of the save; opened and closed by the save path
    uint8_t* atX;                   // owned: P bytes, adaptive-pixel offset per plane
    ArithEncoder* coders;           // owned: P records, each owning its 4096 context bytes
    uint8_t* columnStates;          // owned: ceil(width / 2) bytes for the differential encoder
    uint8_t mayInvert;              // 1: a one-bit image coded with resolution reduction (setupEncoder)
    uint32_t invert;                // 1: one-plane rows are complemented before coding (choosePalette)
};

// Layer d (0..topLayer; topLayer is the bitmap's full size).
inline LayerGeometry layerGeometry(const EncoderState* state, uint32_t d) {
    return layerGeometry(state->width, state->height, state->topLayer, state->L0, d);
}
