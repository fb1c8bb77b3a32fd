#include "encoder/push_encoder.h"

#include <cstring>

#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "encoder/resolution_reduction.h"
#include "encoder/stripe_differential.h"
#include "encoder/stripe_lowest.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/markers.h"

namespace {

// The module's stripe height for one layer: as many rows as fit 35 stripes, within
// 3..32 (a single layer never exceeds 128 rows with it).
uint32_t moduleStripeHeight(uint32_t height) {
    uint32_t l0 = height / 35;
    if (l0 > 32) l0 = 32;
    if (l0 < 3) l0 = 3;
    return l0;
}

// The rows a stream of unknown height gets per stripe unless told.
inline constexpr uint32_t UNKNOWN_HEIGHT_L0 = 128;

// The stripe coders for the state's MX: beyond the registers' reach, the far ones.
int32_t codeLowestStripe(EncoderState* state, uint32_t stripe, uint32_t plane, const uint8_t* rows) {
    if (state->MX > MAX_AT_OFFSET) return encodeStripeLowestFar(state, stripe, plane, rows);
    return encodeStripeLowest(state, stripe, plane, rows);
}

int32_t codeDifferentialStripe(EncoderState* state, uint32_t stripe, uint32_t layer, uint32_t plane,
                               const uint8_t* rows, const uint8_t* lowRows) {
    if (state->MX > MAX_AT_OFFSET) return encodeStripeDifferentialFar(state, stripe, layer, plane, rows, lowRows);
    return encodeStripeDifferential(state, stripe, layer, plane, rows, lowRows);
}

bool isSupportedDepth(uint32_t p) { return (p >= 1 && p <= 8) || p == 12 || p == 16 || p == 24 || p == 32; }

// The output file's store: bytes straight to the encoder's output; nothing is read back.
int32_t pushWrite(void* context, const void* bytes, uint32_t count) {
    const PushOutput* out = static_cast<const PushOutput*>(context);
    if (count == 0) return 0;
    return out->write(out->context, bytes, count) == 0 ? int32_t(count) : -1;
}
int32_t noRead(void*, void*, uint32_t) { return -1; }
int32_t noSeek(void*, int32_t, int32_t) { return -1; }
void noClose(void*) {}

int32_t openOutput(PushEncoder* encoder) {
    return openOutputStore(&encoder->state.output, ByteStore{pushWrite, noRead, noSeek, noClose}, &encoder->out,
                           encoder->state.memory);
}

// The header and the segments that follow it, each in one write.
int32_t writeHead(PushEncoder* encoder, const uint8_t* extra, size_t extraSize) {
    uint8_t header[BIH_SIZE];
    buildHeader(&encoder->state, header);
    if (encoder->unknownHeight) {
        writeBE32(header + BIH_YD, UNKNOWN_HEIGHT);
        header[BIH_OPTIONS] |= OPT_VLENGTH;
    }
    FLT_TRY(writeOutputBlock(&encoder->state.output, header, BIH_SIZE));
    if (extraSize > 0) FLT_TRY(writeOutputBlock(&encoder->state.output, extra, uint32_t(extraSize)));
    return FLT_SUCCESS;
}

int32_t setupSingleLayer(PushEncoder* encoder, uint32_t width, uint32_t height, uint32_t P, const PushSettings& s) {
    EncoderState* state = &encoder->state;
    if (width < 8 || height == 0 || (!encoder->unknownHeight && height == UNKNOWN_HEIGHT)) return FLT_ERR_INVALID;
    state->topLayer = 0;
    state->D = 0;
    state->P = uint8_t(P);
    state->width = width;
    state->height = encoder->unknownHeight ? 0 : height;
    state->L0 = s.L0 != 0 ? s.L0 : encoder->unknownHeight ? UNKNOWN_HEIGHT_L0 : moduleStripeHeight(height);
    state->stripeCount = 0;
    state->MX = s.MX;
    state->MY = 0;
    state->order = s.order;
    state->options = s.options;
    state->dpTable = nullptr;
    return allocateCoding(state, false);  // a single layer: no column states
}

// Plane row y of a row of packed pixels: every plane's row, the bits past the last pixel clear.
void splitRow(PushEncoder* encoder, const uint8_t* packed, uint8_t* const* rows) {
    const EncoderState& state = encoder->state;
    const uint32_t bpl = encoder->rowBytes;
    const uint8_t lastMask = uint8_t(0xFFu << (8 * bpl - state.width));
    if (state.P == 1) {
        std::memcpy(rows[0], packed, bpl);
    } else {
        splitPlanes(state.P, packed, bpl * state.P, rows, bpl, 1);
    }
    for (uint32_t p = 0; p < state.P; ++p) rows[p][bpl - 1] &= lastMask;
}

// Room for `rows` rows in every plane buffer; a stripe's buffer grows as its rows come.
int32_t reserveRows(PushEncoder* encoder, uint64_t rows) {
    if (rows <= encoder->planeRows) return FLT_SUCCESS;
    uint64_t capacity = encoder->planeRows < 16 ? 16 : encoder->planeRows * 2;
    if (capacity < rows) capacity = rows;
    const uint64_t limit = uint64_t(encoder->state.L0) + 2;
    if (capacity > limit) capacity = limit;
    const CodecMemory* memory = &encoder->state.memory;
    for (uint32_t p = 0; p < encoder->state.P; ++p) {
        uint8_t* larger = static_cast<uint8_t*>(allocArray(memory, capacity, encoder->rowBytes));
        if (!larger) return FLT_ERR_NOMEM;
        if (encoder->planes[p]) std::memcpy(larger, encoder->planes[p], size_t(encoder->planeRows) * encoder->rowBytes);
        releaseBlock(memory, encoder->planes[p]);
        encoder->planes[p] = larger;
    }
    encoder->planeRows = capacity;
    return FLT_SUCCESS;
}

// Codes the stripe in the buffers, every plane, and keeps its last two rows above the next.
int32_t codeSingleStripe(PushEncoder* encoder) {
    EncoderState* state = &encoder->state;
    const uint32_t bpl = encoder->rowBytes;
    const uint64_t firstLine = uint64_t(encoder->stripe) * state->L0;
    const uint32_t lines = encoder->stripeFill;
    // The coder takes the stripe's rows from the height: the rows so far.
    state->height = uint32_t(firstLine + lines);
    const uint32_t above = firstLine < 2 ? uint32_t(firstLine) : 2;
    for (uint32_t p = 0; p < state->P; ++p) {
        FLT_TRY(codeLowestStripe(state, encoder->stripe, p, encoder->planes[p] + size_t(2 - above) * bpl));
        std::memmove(encoder->planes[p], encoder->planes[p] + size_t(lines) * bpl, 2 * size_t(bpl));
    }
    ++encoder->stripe;
    encoder->stripeFill = 0;
    return FLT_SUCCESS;
}

// Several layers, all rows in: every layer below the full size derived, then the
// header and the layers lowest first, stripe by stripe, plane by plane.
int32_t codeLayers(PushEncoder* encoder, const uint8_t* extra, size_t extraSize) {
    EncoderState* state = &encoder->state;
    const uint32_t P = state->P;
    const uint32_t t = state->topLayer;
    const CodecMemory* memory = &state->memory;
    // holders[d * P + p]: layer d of plane p, whole; the full size is the planes themselves.
    uint8_t** holders = allocPointers<uint8_t>(memory, uint64_t(t) * P);
    if (!holders) return FLT_ERR_NOMEM;
    auto layerOf = [&](uint32_t d, uint32_t p) -> uint8_t* { return d == t ? encoder->planes[p] : holders[d * P + p]; };
    int32_t result = FLT_SUCCESS;
    for (uint32_t d = t; d-- > 0 && result == FLT_SUCCESS;) {
        const LayerGeometry low = layerGeometry(state, d);
        const LayerGeometry high = layerGeometry(state, d + 1);
        for (uint32_t p = 0; p < P && result == FLT_SUCCESS; ++p) {
            holders[d * P + p] = allocRecords<uint8_t>(memory, uint64_t(low.height) * low.bpl);
            result = holders[d * P + p] ? reduceImage(layerOf(d + 1, p), holders[d * P + p], high.width, high.height)
                                        : FLT_ERR_NOMEM;
        }
    }
    if (result == FLT_SUCCESS) result = openOutput(encoder);
    if (result == FLT_SUCCESS) result = writeHead(encoder, extra, extraSize);
    for (uint32_t d = t - state->D; d <= t && result == FLT_SUCCESS; ++d) {
        const LayerGeometry g = layerGeometry(state, d);
        for (uint32_t s = 0; s < state->stripeCount && result == FLT_SUCCESS; ++s) {
            const uint32_t firstLine = s * g.stripeHeight;
            for (uint32_t p = 0; p < P && result == FLT_SUCCESS; ++p) {
                // The full-size layer's rows start with the (up to two) rows above the stripe.
                const uint32_t above = d == t ? (firstLine < 2 ? firstLine : 2) : 0;
                const uint8_t* rows = layerOf(d, p) + size_t(firstLine - above) * g.bpl;
                if (d == 0) {
                    result = codeLowestStripe(state, s, p, rows);
                } else {
                    const LayerGeometry lowG = layerGeometry(state, d - 1);
                    const uint8_t* lowRows = layerOf(d - 1, p) + size_t(s) * (g.stripeHeight >> 1) * lowG.bpl;
                    result = codeDifferentialStripe(state, s, d, p, rows, lowRows);
                }
            }
        }
    }
    for (uint64_t i = 0; i < uint64_t(t) * P; ++i) releaseBlock(memory, holders[i]);
    releaseBlock(memory, holders);
    return result;
}

}  // namespace

int32_t startPushEncoder(PushEncoder* encoder, uint32_t width, uint32_t height, uint32_t P,
                         const PushSettings& settings, const CodecMemory& memory, PushOutput out,
                         const uint8_t* extra, size_t extraSize) {
    std::memset(static_cast<void*>(encoder), 0, sizeof *encoder);
    encoder->state.memory = memory;
    encoder->state.output = closedOutput();
    encoder->out = out;
    encoder->height = height;
    encoder->unknownHeight = height == UNKNOWN_HEIGHT;
    if (!isSupportedDepth(P) || settings.layers < 1 || settings.layers > MAX_LAYERS || settings.MX > MAX_AT_OFFSET_FORMAT ||
        (settings.options & (uint8_t(~OPTION_BITS) | OPT_DPPRIV | OPT_DPLAST | OPT_DPON)) != 0 ||
        extraSize > INT32_MAX)
        return FLT_ERR_INVALID;
    encoder->rowBytes = bytesPerRow(width);
    if (uint64_t(encoder->rowBytes) * P > SIZE_MAX / 4) return FLT_ERR_INVALID;
    if (settings.layers == 1) {
        FLT_TRY(setupSingleLayer(encoder, width, height, P, settings));
    } else {
        if (encoder->unknownHeight) return FLT_ERR_INVALID;
        const EncoderParameters parameters{width, height, P, settings.layers, width, height};
        // setupEncoder takes the module's offsets (what its reading side accepts); a wider
        // MX, checked above, is the state's once it is set up, and goes to the far stripe
        // coders (codeLowestStripe, codeDifferentialStripe).
        const uint8_t nearMX = settings.MX > MAX_AT_OFFSET ? uint8_t(MAX_AT_OFFSET) : settings.MX;
        const EncoderSettings coding{settings.options, nearMX, settings.L0};
        FLT_TRY(setupEncoder(&encoder->state, &parameters, &coding, &memory));
        encoder->state.MX = settings.MX;
    }
    encoder->planes = allocPointers<uint8_t>(&encoder->state.memory, P);
    if (!encoder->planes) return FLT_ERR_NOMEM;
    if (settings.layers == 1) {
        FLT_TRY(openOutput(encoder));
        return writeHead(encoder, extra, extraSize);
    }
    for (uint32_t p = 0; p < P; ++p) {
        encoder->planes[p] = allocRecords<uint8_t>(&encoder->state.memory, uint64_t(height) * encoder->rowBytes);
        if (!encoder->planes[p]) return FLT_ERR_NOMEM;
    }
    encoder->planeRows = height;
    return FLT_SUCCESS;
}

int32_t pushEncoderRow(PushEncoder* encoder, const uint8_t* packed) {
    EncoderState* state = &encoder->state;
    if (encoder->finished) return FLT_ERR_INVALID;
    if (encoder->unknownHeight ? encoder->rowsIn == UNKNOWN_HEIGHT - 1 : encoder->rowsIn == encoder->height)
        return FLT_ERR_INVALID;
    uint8_t* rows[MAX_PIXEL_BITS];
    if (state->D == 0 && state->topLayer == 0) {
        FLT_TRY(reserveRows(encoder, uint64_t(encoder->stripeFill) + 3));
        for (uint32_t p = 0; p < state->P; ++p)
            rows[p] = encoder->planes[p] + size_t(2 + encoder->stripeFill) * encoder->rowBytes;
        splitRow(encoder, packed, rows);
        ++encoder->rowsIn;
        if (++encoder->stripeFill == state->L0) return codeSingleStripe(encoder);
        return FLT_SUCCESS;
    }
    for (uint32_t p = 0; p < state->P; ++p) rows[p] = encoder->planes[p] + size_t(encoder->rowsIn) * encoder->rowBytes;
    splitRow(encoder, packed, rows);
    ++encoder->rowsIn;
    return FLT_SUCCESS;
}

int32_t finishPushEncoder(PushEncoder* encoder, const uint8_t* extra, size_t extraSize) {
    EncoderState* state = &encoder->state;
    if (encoder->finished || encoder->rowsIn == 0 || (!encoder->unknownHeight && encoder->rowsIn < encoder->height))
        return FLT_ERR_INVALID;
    encoder->finished = true;
    int32_t result = FLT_SUCCESS;
    if (state->D == 0 && state->topLayer == 0) {
        if (encoder->stripeFill > 0) result = codeSingleStripe(encoder);
        if (result == FLT_SUCCESS && encoder->unknownHeight) {
            // The height, now known, ends the stream.
            uint8_t newlen[6] = {MARKER_ESC, MARKER_NEWLEN, 0, 0, 0, 0};
            writeBE32(newlen + 2, encoder->rowsIn);
            result = writeOutputBlock(&state->output, newlen, sizeof newlen);
        }
    } else {
        result = codeLayers(encoder, extra, extraSize);
    }
    const int32_t closed = closeOutput(&state->output);
    return result != FLT_SUCCESS ? result : closed;
}

void freePushEncoder(PushEncoder* encoder) {
    const CodecMemory* memory = &encoder->state.memory;
    if (encoder->planes) {
        for (uint32_t p = 0; p < encoder->state.P; ++p) releaseBlock(memory, encoder->planes[p]);
        releaseBlock(memory, encoder->planes);
    }
    closeOutput(&encoder->state.output);
    freeEncoder(&encoder->state);
}
