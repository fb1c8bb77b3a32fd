// The differential-layer stripe encoder: one stripe of one plane of a layer above
// layer 0, coded against the layer below it, into one stripe data entity.
#pragma once

#include <cstdint>

#include "encoder/encoder_state.h"

// Codes stripe `stripe` of layer `layer` (1..D) for `plane`. rows is the stripe's
// first row in the layer (for the full-size layer and stripe > 0 a buffer that
// begins with the two rows above the stripe), lowRows the same stripe's first row in
// the layer below, held whole. Typical prediction (TPDON) and deterministic
// prediction (DPON) follow the state's options. The whole entity is handed to the
// kernel before it returns. FLT_SUCCESS or FLT_ERR_WRITE.
// The state's MX up to MAX_AT_OFFSET.
int32_t encodeStripeDifferential(EncoderState* state, uint32_t stripe, uint32_t layer, uint32_t plane,
                                 const uint8_t* rows, const uint8_t* lowRows);

// The same for a state whose MX goes beyond MAX_AT_OFFSET (the library's push encoder
// alone), made apart (stripe_far.cpp) so that the module links none of it.
int32_t encodeStripeDifferentialFar(EncoderState* state, uint32_t stripe, uint32_t layer, uint32_t plane,
                                    const uint8_t* rows, const uint8_t* lowRows);
