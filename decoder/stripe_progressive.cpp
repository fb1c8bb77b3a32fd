// The stripe decoder of files with several layers. Layer 0 is decoded with the
// lowest-layer procedure; every higher layer is decoded against the complete image
// of the layer below, under the differential template, with typical prediction for
// pairs of rows (TPDON) and deterministic prediction (DPON). Each layer goes into
// the plane's image of its parity, so the layer below stays whole meanwhile.
// The frame is in differential_layer.h, the row loop in differential_row.h, the
// typical runs in typical_runs.cpp; the body in stripe_progressive_body.inc.
#include "decoder/differential_layer.h"

uint32_t decodeStripeProgressive(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    constexpr bool Far = false;
#include "decoder/stripe_progressive_body.inc"
}
