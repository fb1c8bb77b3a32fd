// The differential-layer stripe encoder for an MX the registers reach.
#include "encoder/stripe_differential.h"

#include <cstring>

#include "encoder/adaptive_pixel.h"
#include "encoder/line_coder_differential.h"
#include "encoder/line_coder_far.h"
#include "encoder/stripe_rows.h"
#include "encoder/typical_pair.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

// The included body is compiled inside this function, so it sees these parameter names as spelled
// here; encodeStripeDifferentialFar must keep the same ones.
int32_t encodeStripeDifferential(EncoderState* state, uint32_t stripe, uint32_t layer, uint32_t plane,
                                 const uint8_t* stripeRows, const uint8_t* lowRows) {
    // Declared ahead of the include because the body is compiled in this scope.
    constexpr bool Far = false;
#include "encoder/stripe_differential_body.inc"
}
