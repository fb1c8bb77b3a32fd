// Filling the encoder state from a save request, the header it gives, and its release.
#pragma once

#include <cstdint>

#include "encoder/encoder_state.h"
#include "abi/host_records.h"

// Fills state from the request: layer count, reductions, stripe height, coding
// parameters (settings, or the defaults when null) and the per-plane memory.
// FLT_SUCCESS, FLT_ERR_INVALID (a size the module cannot write or read back; nothing
// allocated) or FLT_ERR_NOMEM (nothing kept). May clamp the requested size in place.
int32_t setupEncoder(EncoderState* state, SaveRequest* request, const EncoderSettings* settings = nullptr);

// The 20 header bytes the state describes.
void buildHeader(const EncoderState* state, uint8_t header[20]);

// Writes the header as the first bytes of the open output file, past its buffer.
// FLT_SUCCESS or FLT_ERR_WRITE.
int32_t writeHeader(EncoderState* state);

// Releases the coding memory: the coders with their context tables, the adaptive-pixel
// offsets, the column states and the stripe-buffer table with every buffer in it.
// The output record is left alone.
void releaseEncoderBuffers(EncoderState* state);

// Releases every block the state still owns; the output file must be closed.
// Safe on a partly built or already released state.
void freeEncoder(EncoderState* state);
