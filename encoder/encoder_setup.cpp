#include "encoder/encoder_setup.h"

#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "tables/deterministic_prediction_table.h"

namespace {

// Bit depths the reading side accepts.
bool isSupportedDepth(uint32_t p) { return (p >= 1 && p <= 8) || p == 12 || p == 16 || p == 24 || p == 32; }

// 2^n as a 64-bit number; n never exceeds 31 where this is used.
uint64_t pow2(uint32_t n) { return uint64_t(1) << n; }

// The stripe height rule: as many rows as fit 35 stripes, within 3..32, and
// at most 128 full-size rows per stripe. Such a stripe never spans more than the
// image and 4 rows: layer 0 has at least 8 rows, so the image more than 7 * 2^topLayer,
// and a stripe above 3 layer-0 rows comes only from 140 rows or more.
uint32_t stripeHeight(uint32_t height, uint32_t topLayer) {
    uint32_t l0 = height / 35;
    if (l0 > 32) l0 = 32;
    if (l0 < 3) l0 = 3;
    if (uint64_t(l0) * pow2(topLayer) > 128) l0 = 3;
    return l0;
}

// The layer count and the halvings to the requested size; FLT_ERR_INVALID for sizes
// the module cannot write or read back.
int32_t chooseLayers(EncoderState* state, const EncoderParameters* parameters) {
    state->width = parameters->width;
    state->height = parameters->height;
    state->P = uint8_t(parameters->bitsPerPixel);

    state->D = parameters->requestedLayers != 0 ? uint8_t(parameters->requestedLayers - 1) : 0;
    if (parameters->requestedLayers == 0) {
        state->topLayer = 0;
    } else {
        const uint32_t w = parameters->requestedWidth;
        const uint32_t h = parameters->requestedHeight;
        int32_t r;
        if (w == 0 && h != 0) {
            r = reductionsForSize(state->height, h);
        } else if (h == 0 && w != 0) {
            r = reductionsForSize(state->width, w);
        } else {
            const int32_t rw = reductionsForSize(state->width, w);
            const int32_t rh = reductionsForSize(state->height, h);
            r = rw > rh ? rw : rh;
        }
        state->topLayer = uint8_t(state->D + r);
    }
    if (state->D > state->topLayer) state->D = state->topLayer;

    // Layer 0 must be at least 8 pixels each way.
    const uint32_t t = state->topLayer;
    if (ceilShift(state->width, t) < 8 || ceilShift(state->height, t) < 8) return FLT_ERR_INVALID;

    // Refuse what the reading side could not take back: XD and YD are 16-bit on
    // reading, and so are the bytes per row of one plane and of an interleaved row.
    if (!isSupportedDepth(state->P)) return FLT_ERR_INVALID;
    const uint32_t halvings = uint32_t(state->topLayer - state->D);
    if (ceilShift(state->width, halvings) > MAX_DIMENSION || ceilShift(state->height, halvings) > MAX_DIMENSION)
        return FLT_ERR_INVALID;
    const uint64_t rowBytes = bytesPerRow(state->width);
    if (rowBytes > MAX_DIMENSION || rowBytes * state->P > MAX_DIMENSION) return FLT_ERR_INVALID;
    return FLT_SUCCESS;
}

// The coding parameters, the stripe height and the stripe count.
int32_t chooseCoding(EncoderState* state, const EncoderSettings& chosen) {
    // Coding parameters asked for must still give a file the reading side accepts.
    if ((chosen.options & (uint8_t(~OPTION_BITS) | OPT_DPPRIV | OPT_DPLAST)) != 0 || chosen.MX > MAX_AT_OFFSET || chosen.L0 > MAX_DIMENSION)
        return FLT_ERR_INVALID;

    const uint32_t t = state->topLayer;
    if (chosen.L0 != 0) {
        // The full-size rows of a stripe are counted in 32 bits.
        if ((uint64_t(chosen.L0) << t) > UINT32_MAX) return FLT_ERR_INVALID;
        state->L0 = chosen.L0;
    } else {
        // Three layer-0 rows never span more full-size rows than the image: it has at
        // least 8 of them (chooseLayers).
        state->L0 = stripeHeight(state->height, t);
    }

    state->MX = chosen.MX;
    state->MY = 0;
    state->order = ENCODER_ORDER;
    state->options = chosen.options;
    state->dpTable = DeterministicPredictionTable.entries;
    state->stripeCount = uint16_t(stripeCountFor(state->height, t, state->L0));
    return FLT_SUCCESS;
}

}  // namespace

int32_t setupEncoder(EncoderState* state, const EncoderParameters* parameters, const EncoderSettings* settings,
                     const CodecMemory* memory) {
    const EncoderSettings chosen = settings ? *settings : defaultEncoderSettings();
    state->memory = memory ? *memory : defaultCodecMemory();

    state->output = closedOutput();
    state->atX = nullptr;
    state->coders = nullptr;
    state->columnStates = nullptr;
    state->mayInvert = 0;
    state->invert = 0;
    state->dpTable = nullptr;

    if (!parameters) return FLT_ERR_INVALID;
    FLT_TRY(chooseLayers(state, parameters));
    FLT_TRY(chooseCoding(state, chosen));
    // Only the whole field counts: a depth of 257 is not a one-bit image here.
    state->mayInvert = parameters->bitsPerPixel == 1 && state->topLayer > 0 ? 1 : 0;
    const int32_t allocated = allocateCoding(state, true);
    if (allocated != FLT_SUCCESS) freeEncoder(state);
    return allocated;
}

void buildHeader(const EncoderState* state, uint8_t header[BIH_SIZE]) {
    const uint32_t halvings = uint32_t(state->topLayer - state->D);
    header[BIH_DL] = 0;
    header[BIH_D] = state->D;
    header[BIH_P] = state->P;
    header[BIH_FILL] = 0;
    writeBE32(header + BIH_XD, ceilShift(state->width, halvings));
    writeBE32(header + BIH_YD, ceilShift(state->height, halvings));
    writeBE32(header + BIH_L0, state->L0);
    header[BIH_MX] = state->MX;
    header[BIH_MY] = state->MY;
    header[BIH_ORDER] = uint8_t(state->order & ORDER_BITS);
    header[BIH_OPTIONS] = uint8_t(state->options & OPTION_BITS);
}

int32_t writeHeader(EncoderState* state) {
    uint8_t header[BIH_SIZE];
    buildHeader(state, header);
    return writeOutputBlock(&state->output, header, BIH_SIZE);
}

void freeEncoder(EncoderState* state) {
    if (state->coders) {
        for (uint32_t p = 0; p < state->P; ++p) releaseBlock(&state->memory, state->coders[p].contexts);
        releaseBlock(&state->memory, state->coders);
    }
    releaseBlock(&state->memory, state->atX);
    releaseBlock(&state->memory, state->columnStates);
}
