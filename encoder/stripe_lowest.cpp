// The lowest-layer stripe encoder for an MX the registers reach.
#include "encoder/stripe_lowest.h"

#include <cstdint>

#include "encoder/adaptive_pixel.h"
#include "encoder/line_coder_far.h"
#include "encoder/line_coder_lowest.h"
#include "encoder/stripe_rows.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"
#include "format/typical_prediction.h"

// Shares its body with encodeStripeLowestFar, so a change in the included text alters both coders.
int32_t encodeStripeLowest(EncoderState* state, uint32_t stripe, uint32_t plane, const uint8_t* stripeRows) {
    // A compile-time constant, so the choice costs nothing per stripe.
    constexpr bool Far = false;
#include "encoder/stripe_lowest_body.inc"
}
