// Filling the encoder state from the save's parameters, the header it gives, and its release.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "abi/result_codes.h"
#include "arith/contexts.h"
#include "encoder/encoder_state.h"
#include "format/geometry.h"
#include "tables/deterministic_prediction_table.h"

// What a save asks of the encoder; fltSave takes it from its request.
struct EncoderParameters {
    uint32_t width;            // bitmap size
    uint32_t height;
    uint32_t bitsPerPixel;     // P
    uint32_t requestedLayers;  // 0: one layer at full size; n: n layers, the highest at the requested size
    uint32_t requestedWidth;   // used when requestedLayers > 0; within the bitmap's size, 0 = not given
    uint32_t requestedHeight;
};

// Fills state from the parameters: layer count, reductions, stripe height, coding
// parameters (settings, or the defaults when null) and the per-plane memory (from
// memory, or the face's own pair when null).
// FLT_SUCCESS, FLT_ERR_INVALID (a size the module cannot write or read back; nothing
// allocated) or FLT_ERR_NOMEM (nothing kept).
int32_t setupEncoder(EncoderState* state, const EncoderParameters* parameters,
                     const EncoderSettings* settings = nullptr, const CodecMemory* memory = nullptr);

// The 20 header bytes the state describes.
void buildHeader(const EncoderState* state, uint8_t header[20]);

// Writes the header as the first bytes of the open output file, in one write.
// FLT_SUCCESS or FLT_ERR_WRITE.
int32_t writeHeader(EncoderState* state);

// Releases the coding memory: the coders with their context tables, the adaptive-pixel
// offsets and the column states; the output file must be closed. Safe on a partly
// built or already released state.
void freeEncoder(EncoderState* state);

// The per-plane memory: the coders with their context tables and the adaptive-pixel
// offsets, and with `columnStates` the column states of the layers above the lowest
// (a single layer has none). Every size is bounded by the setup's checks: P <= 32,
// ceil(width / 2) < 2^19. FLT_SUCCESS or FLT_ERR_NOMEM (freeEncoder releases what is kept).
inline int32_t allocateCoding(EncoderState* state, bool columnStates) {
    const uint32_t P = state->P;
    state->coders = allocRecords<ArithEncoder>(&state->memory, P);
    if (!state->coders) return FLT_ERR_NOMEM;
    for (uint32_t p = 0; p < P; ++p) state->coders[p].contexts = nullptr;

    state->atX = allocRecords<uint8_t>(&state->memory, P);
    if (!state->atX) return FLT_ERR_NOMEM;

    if (columnStates) {
        const uint32_t columns = ceilShift(state->width, 1);
        state->columnStates = allocRecords<uint8_t>(&state->memory, columns);
        if (!state->columnStates) return FLT_ERR_NOMEM;
        for (uint32_t x = 0; x < columns; ++x) state->columnStates[x] = DP_NOT_DETERMINED;
    }

    for (uint32_t p = 0; p < P; ++p) {
        state->coders[p].contexts = allocRecords<uint8_t>(&state->memory, ARITH_CONTEXTS);
        if (!state->coders[p].contexts) return FLT_ERR_NOMEM;
    }
    return FLT_SUCCESS;
}
