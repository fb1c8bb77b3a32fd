// The streaming decoder: bytes in any split, the header collected first, then the
// codec's resumable input; rows go to the caller's callback as the codec completes
// them, gray rows turned into samples on the way.
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "lib/library.h"
#include "lib/plane_threads.h"
#include "lib/thread_settings.h"

struct jbc_decoder {
    CodecMemory memory;
    uint64_t maxPixels;
    uint64_t maxMemory;
    uint32_t layer;
    jbc_row_callback callback;
    void* opaque;

    uint8_t header[BIH_SIZE];
    uint32_t headerFill;
    bool started;      // a byte has been fed: settings are fixed
    bool decoding;     // the codec's state is set up
    bool done;
    int failure;       // sticky: JBC_OK while none
    int stopReason;    // why the sink stopped the codec (JBC_ERR_CALLBACK or JBC_ERR_LIMIT)
    uint64_t consumed;

    DecoderState state;
    uint32_t outWidth;
    uint32_t outHeight;  // as the header says; NEWLEN may lower the codec's
    uint32_t rowsDelivered;
    uint8_t* samples;    // one row of samples (P > 1)
    uint32_t threads;    // 1: none; 0: the machine's cores
    PlaneThreads* planes;  // the planes on threads, in place of the state's decoder
};

namespace {

// The codec's row sink: counts the rows against the pixel limit, converts them and
// hands them on. Anything but 1 stops a row-by-row codec; a stripe-at-a-time one
// stops taking the stripe's rows, and the feed ends with the reason.
int32_t putRow(void* context, const uint8_t* row, uint32_t, uint32_t y) {
    jbc_decoder* decoder = static_cast<jbc_decoder*>(context);
    if (decoder->stopReason != JBC_OK) return 0;
    if (decoder->maxPixels != 0 && (uint64_t(y) + 1) * decoder->outWidth > decoder->maxPixels) {
        decoder->stopReason = JBC_ERR_LIMIT;
        return 0;
    }
    const void* out = row;
    if (decoder->state.P > 1) {
        unpackSamples(row, decoder->state.P, decoder->outWidth, decoder->samples);
        out = decoder->samples;
    }
    if (decoder->callback && decoder->callback(decoder->opaque, out, y) != 0) {
        decoder->stopReason = JBC_ERR_CALLBACK;
        return 0;
    }
    if (y + 1 > decoder->rowsDelivered) decoder->rowsDelivered = y + 1;
    return 1;
}

int fail(jbc_decoder* decoder, int result) {
    decoder->failure = result;
    return result;
}

// The header is complete: the limits against its sizes, then the codec's setup for
// the layer asked for.
int startDecoding(jbc_decoder* decoder) {
    const uint8_t* h = decoder->header;
    if (validateHeader(h, LIBRARY_RULES) != FLT_SUCCESS) return fail(decoder, JBC_ERR_FORMAT);
    const uint32_t D = h[BIH_D];
    const uint32_t XD = readBE32(h + BIH_XD);
    const uint32_t YD = readBE32(h + BIH_YD);
    const uint32_t layer = decoder->layer < D ? decoder->layer : D;
    decoder->outWidth = ceilShift(XD, D - layer);
    decoder->outHeight = ceilShift(YD, D - layer);
    // A height that NEWLEN may still lower is counted only as its rows come.
    const bool heightKnown = (h[BIH_OPTIONS] & OPT_VLENGTH) == 0;
    if (decoder->maxPixels != 0 && heightKnown &&
        uint64_t(decoder->outWidth) * decoder->outHeight > decoder->maxPixels)
        return fail(decoder, JBC_ERR_LIMIT);

    const RowSink sink{putRow, decoder, decoder->outWidth, decoder->outHeight, 0};
    if (decoder->threads != 1) {
        const AcceptanceRules rules = libraryRules(decoder->maxMemory);
        const int32_t threaded = startPlaneThreads(&decoder->state, h, &sink, rules, decoder->memory, decoder->threads, &decoder->planes);
        if (threaded != FLT_SUCCESS) return fail(decoder, resultOf(threaded));
    }
    const int32_t setup = decoder->planes ? FLT_SUCCESS : setupDecoder(&decoder->state, h, &sink, 0, libraryRules(decoder->maxMemory), &decoder->memory);
    if (setup != FLT_SUCCESS) {
        const bool overLimit = decoder->maxMemory != 0 && decoder->state.memoryNeeded > decoder->maxMemory;
        return fail(decoder, overLimit ? JBC_ERR_LIMIT : resultOf(setup));
    }
    decoder->decoding = true;
    if (decoder->state.P > 1) {
        decoder->samples = static_cast<uint8_t*>(allocBytes(decoder->memory, jbc_row_bytes(decoder->outWidth, decoder->state.P)));
        if (!decoder->samples) return fail(decoder, JBC_ERR_NOMEM);
    }
    return JBC_OK;
}

// What the codec said after a block, as feed's answer.
int statusOf(jbc_decoder* decoder, int32_t status) {
    if (decoder->stopReason != JBC_OK) return fail(decoder, decoder->stopReason);
    switch (status) {
        case FLT_NEED_MORE: return JBC_OK;
        case FLT_SUCCESS: decoder->done = true; return JBC_DONE;
        case FLT_ABORTED: return fail(decoder, JBC_ERR_ABORTED);
        default: return fail(decoder, resultOf(status));
    }
}

// Hands bytes to the codec in pieces its 32-bit counts can take.
int feedCodec(jbc_decoder* decoder, const uint8_t* bytes, size_t size, size_t* used) {
    size_t at = 0;
    while (at < size) {
        const uint32_t piece = size - at > 0x40000000u ? 0x40000000u : uint32_t(size - at);
        uint32_t position = 0;
        const int32_t status = decoder->planes ? feedPlaneThreads(decoder->planes, bytes + at, piece, &position)
                                               : feedDecoder(&decoder->state, bytes + at, piece, &position);
        at += position;
        const int result = statusOf(decoder, status);
        if (result != JBC_OK) {
            *used = at;
            return result;
        }
    }
    *used = at;
    return JBC_OK;
}

// Where the input stopped: after a complete stripe (nothing of the next one seen),
// or inside one.
bool atStripeEnd(const DecoderState* state) {
    return state->stripeCoded == 0 && state->column == 0 && state->stripeLine == 0 && state->markerLength == 0 &&
           state->commentSkip == 0;
}

}  // namespace

int setDecoderThreads(jbc_decoder* decoder, uint32_t threads) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->started) return JBC_ERR_STATE;
    decoder->threads = threads;
    return JBC_OK;
}

bool decoderUsesThreads(const jbc_decoder* decoder) { return decoder && decoder->planes; }

extern "C" {

jbc_decoder* jbc_decoder_create(const jbc_allocator* allocator) {
    const CodecMemory memory = codecMemoryOf(allocator);
    jbc_decoder* decoder = static_cast<jbc_decoder*>(allocBytes(memory, sizeof(jbc_decoder)));
    if (!decoder) return nullptr;
    std::memset(decoder, 0, sizeof *decoder);
    decoder->memory = memory;
    decoder->maxPixels = DEFAULT_MAX_PIXELS;
    decoder->maxMemory = DEFAULT_MAX_MEMORY;
    decoder->layer = JBC_LAYER_FULL;
    decoder->threads = 1;
    return decoder;
}

void jbc_decoder_free(jbc_decoder* decoder) {
    if (!decoder) return;
    freePlaneThreads(decoder->planes);
    if (decoder->decoding && !decoder->planes) freeDecoder(&decoder->state);
    releaseBytes(decoder->memory, decoder->samples);
    const CodecMemory memory = decoder->memory;
    releaseBytes(memory, decoder);
}

int jbc_decoder_set_limits(jbc_decoder* decoder, uint64_t max_pixels, uint64_t max_memory) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->started) return JBC_ERR_STATE;
    decoder->maxPixels = max_pixels;
    decoder->maxMemory = max_memory != 0 ? max_memory : DEFAULT_MAX_MEMORY;
    return JBC_OK;
}

int jbc_decoder_set_layer(jbc_decoder* decoder, uint32_t layer) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->started) return JBC_ERR_STATE;
    decoder->layer = layer;
    return JBC_OK;
}

int jbc_decoder_set_row_callback(jbc_decoder* decoder, jbc_row_callback callback, void* opaque) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    decoder->callback = callback;
    decoder->opaque = opaque;
    return JBC_OK;
}

int jbc_decoder_feed(jbc_decoder* decoder, const void* data, size_t size, size_t* consumed) {
    if (consumed) *consumed = 0;
    if (!decoder || (!data && size != 0)) return JBC_ERR_ARGUMENT;
    if (decoder->failure != JBC_OK) return decoder->failure;
    if (decoder->done) return JBC_DONE;
    decoder->started = true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t at = 0;
    while (decoder->headerFill < BIH_SIZE && at < size) decoder->header[decoder->headerFill++] = bytes[at++];
    int result = JBC_OK;
    if (decoder->headerFill == BIH_SIZE && !decoder->decoding) result = startDecoding(decoder);
    if (result == JBC_OK && decoder->decoding && at < size) {
        size_t used = 0;
        result = feedCodec(decoder, bytes + at, size - at, &used);
        at += used;
    }
    decoder->consumed += at;
    if (consumed) *consumed = at;
    return result;
}

int jbc_decoder_finish(jbc_decoder* decoder) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->failure != JBC_OK) return decoder->failure;
    if (decoder->done) return JBC_OK;
    if (!decoder->decoding) return fail(decoder, JBC_ERR_TRUNCATED);
    const bool stripeEnd = decoder->planes ? planeThreadsAtStripeEnd(decoder->planes) : atStripeEnd(&decoder->state);
    return fail(decoder, stripeEnd ? JBC_ERR_STRIPE_END : JBC_ERR_TRUNCATED);
}

int jbc_decoder_get_info(const jbc_decoder* decoder, jbc_info* info) {
    if (!decoder || !info) return JBC_ERR_ARGUMENT;
    if (decoder->headerFill < BIH_SIZE) return JBC_ERR_STATE;
    const uint8_t* h = decoder->header;
    std::memset(info, 0, sizeof *info);
    info->width = readBE32(h + BIH_XD);
    info->header_height = readBE32(h + BIH_YD);
    info->height = decoder->decoding ? decoder->state.YD : info->header_height;
    info->bits_per_pixel = h[BIH_P];
    info->layers = uint32_t(h[BIH_D]) + 1;
    info->rows_per_stripe = readBE32(h + BIH_L0);
    info->stripes = decoder->decoding ? decoder->state.stripeCount : 0;
    info->max_at_offset = h[BIH_MX];
    info->order = h[BIH_ORDER];
    info->options = h[BIH_OPTIONS];
    info->stream_bytes = decoder->consumed;
    return JBC_OK;
}

int jbc_decoder_get_output(const jbc_decoder* decoder, uint32_t* width, uint32_t* height, uint32_t* rows_delivered) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->headerFill < BIH_SIZE || !decoder->decoding) return JBC_ERR_STATE;
    const uint32_t D = decoder->state.D;
    const uint32_t layer = decoder->layer < D ? decoder->layer : D;
    if (width) *width = decoder->outWidth;
    if (height) *height = ceilShift(decoder->state.YD, D - layer);
    if (rows_delivered) *rows_delivered = decoder->rowsDelivered;
    return JBC_OK;
}

}  // extern "C"
