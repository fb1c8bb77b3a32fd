// The stripe decoders of headers whose MX lets the adaptive pixel move beyond the
// registers (above 32, the library's streams only): the same decoders, whose rows
// with such an offset take the far rows (far_adaptive_pixel.h). They are made apart
// from the fast ones, which stay as they are for every other header.
#include "decoder/differential_layer.h"
#include "decoder/far_adaptive_pixel.h"
#include "decoder/stripe_single.h"

uint32_t decodeStripeSingleFar(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    return decodeStripeSingleAs<true>(state, bytes, count);
}

uint32_t decodeStripeProgressiveFar(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    return decodeStripeProgressiveAs<true>(state, bytes, count);
}
