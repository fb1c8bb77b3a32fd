// The stripe decoders of headers whose MX lets the adaptive pixel move beyond the
// registers (above 32, the library's streams only): the same decoders, whose rows
// with such an offset take the far rows (far_adaptive_pixel.h). They are made apart
// from the fast ones, which stay as they are for every other header, and only a face
// that takes such headers refers to them (useFarStripeDecoders), so that the module
// links none of this.
#include "decoder/differential_layer.h"
#include "decoder/far_adaptive_pixel.h"
#include "decoder/stripe_single.h"
#include "format/limits.h"

namespace {

uint32_t decodeStripeSingleFar(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    return decodeStripeSingleAs<true>(state, bytes, count);
}

uint32_t decodeStripeProgressiveFar(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    constexpr bool Far = true;
#include "decoder/stripe_progressive_body.inc"
}

}  // namespace

void useFarStripeDecoders(DecoderState* state) {
    if (state->MX <= MAX_AT_OFFSET) return;
    state->stripeDecoder = state->D == 0 ? decodeStripeSingleFar : decodeStripeProgressiveFar;
}
