// The stripe decoder of single-layer files (stripe_single.h).
#include "decoder/stripe_single.h"

uint32_t decodeStripeSingle(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    return decodeStripeSingleAs<false>(state, bytes, count);
}
