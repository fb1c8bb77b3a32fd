// The lowest-layer stripe encoder: one stripe of one plane of layer 0 into one
// stripe data entity (an optional ATMOVE segment, the coded data, ESC SDNORM).
#pragma once

#include <cstdint>

#include "encoder/encoder_state.h"

// Codes stripe `stripe` of layer 0 for `plane`; rows is the stripe's first row (for a
// single-layer file and stripe > 0, a buffer that begins with the two rows above the
// stripe). The whole entity is handed to the kernel before it returns. FLT_SUCCESS
// or FLT_ERR_WRITE.
// The state's MX up to MAX_AT_OFFSET.
int32_t encodeStripeLowest(EncoderState* state, uint32_t stripe, uint32_t plane, const uint8_t* rows);

// The same for a state whose MX goes beyond MAX_AT_OFFSET (the library's push encoder
// alone), made apart (stripe_far.cpp) so that the module links none of it.
int32_t encodeStripeLowestFar(EncoderState* state, uint32_t stripe, uint32_t plane, const uint8_t* rows);
