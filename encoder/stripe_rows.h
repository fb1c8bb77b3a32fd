// What both stripe encoders do first: find the stripe's rows and start its coder.
#pragma once

#include <cstdint>
#include <cstring>

#include "arith/arith_encoder.h"
#include "encoder/encoder_state.h"
#include "format/typical_prediction.h"

// The lines of a stripe that starts at image line firstLine, bpl bytes each.
struct StripeRows {
    const uint8_t* rows;  // stripe line 0
    uint32_t firstLine;
    uint32_t bpl;

    const uint8_t* line(uint32_t j) const { return rows + size_t(j) * bpl; }
    // Line y - k of stripe line j, or null above the image.
    const uint8_t* lineAbove(uint32_t j, uint32_t k) const {
        return firstLine + j >= k ? rows + (int32_t(j) - int32_t(k)) * int32_t(bpl) : nullptr;
    }
};

// The rows the driver passes; a full-size stripe buffer starts with the (up to two)
// rows above the stripe, which the coder skips.
inline StripeRows stripeRowsOf(const uint8_t* rows, bool fullSize, uint32_t firstLine, uint32_t bpl) {
    if (fullSize) rows += (firstLine < 2 ? firstLine : 2) * bpl;
    return StripeRows{rows, firstLine, bpl};
}

// The plane's coder for a new stripe: its statistics and the adaptive pixel start
// afresh with the first stripe of every layer, and carry over from stripe to stripe.
inline ArithEncoder* startStripeCoder(EncoderState* state, uint32_t stripe, uint32_t plane) {
    ArithEncoder* coder = &state->coders[plane];
    if (stripe == 0) {
        std::memset(coder->contexts, 0, ARITH_CONTEXTS);
        state->atX[plane] = 0;
    }
    initArithEncoder(coder);
    return coder;
}
