// The stripe coders of a state whose MX lets the adaptive pixel move beyond the registers
// (above 32: the library's push encoder alone): the same coders, whose counts and lines
// take the far forms where the offset asks for them (countFarAtLine, line_coder_far.h).
// Made apart from the coders for every other MX, which stay as they are, so that the
// module links none of this.
#include <cstdint>
#include <cstring>

#include "encoder/adaptive_pixel.h"
#include "encoder/line_coder_differential.h"
#include "encoder/line_coder_far.h"
#include "encoder/line_coder_lowest.h"
#include "encoder/stripe_differential.h"
#include "encoder/stripe_lowest.h"
#include "encoder/stripe_rows.h"
#include "encoder/typical_pair.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

int32_t encodeStripeLowestFar(EncoderState* state, uint32_t stripe, uint32_t plane, const uint8_t* stripeRows) {
    constexpr bool Far = true;
#include "encoder/stripe_lowest_body.inc"
}

int32_t encodeStripeDifferentialFar(EncoderState* state, uint32_t stripe, uint32_t layer, uint32_t plane,
                                    const uint8_t* stripeRows, const uint8_t* lowRows) {
    constexpr bool Far = true;
#include "encoder/stripe_differential_body.inc"
}
