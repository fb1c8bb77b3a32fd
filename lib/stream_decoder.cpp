// The decoder context: settings by name, bytes in any split, the header collected
// first and checked against the limits, then the codec's resumable input; rows go to
// the caller's callback (or a whole decode's target) as the codec completes them,
// gray rows turned into samples and one-bit rows inverted on the way.
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "lib/decoder_context.h"
#include "lib/plane_threads.h"
#include "lib/thread_settings.h"

namespace {

// A one-bit row as the caller wants it: 1 = white inverts it, the bits after the
// last pixel staying 0.
void invertRow(const uint8_t* row, uint32_t width, uint8_t* out) {
    const uint32_t bytes = bytesPerRow(width);
    for (uint32_t i = 0; i < bytes; ++i) out[i] = uint8_t(~row[i]);
    if (width & 7) out[bytes - 1] &= uint8_t(0xFF00u >> (width & 7));
}

// Row of the codec's (packed P-bit pixels) in the caller's form.
const void* callerRow(jbc_decoder* decoder, const uint8_t* row, uint32_t width) {
    if (decoder->state.P > 1) {
        unpackSamples(row, decoder->state.P, width, decoder->converted);
        return decoder->converted;
    }
    if (decoder->oneBit == JBC_WHITE_IS_1) {
        invertRow(row, width, decoder->converted);
        return decoder->converted;
    }
    return row;
}

// The codec's row sink. Rows of the delivered layer are counted against the pixel
// limit and handed on; rows of a pass below it go to the layer callback. Anything
// but 1 stops a row-by-row codec; a stripe-at-a-time one stops taking the stripe's
// rows, and the feed ends with the reason.
int32_t putRow(void* context, const uint8_t* row, uint32_t flags, uint32_t y) {
    jbc_decoder* decoder = static_cast<jbc_decoder*>(context);
    if (decoder->stopReason != JBC_OK) return 0;
    if ((flags & ROW_FINAL_PASS) == 0) {
        const uint32_t d = currentLayer(&decoder->state);
        const uint32_t halvings = decoder->state.D - d;
        const uint32_t width = ceilShift(decoder->state.XD, halvings);
        const uint32_t height = ceilShift(decoder->state.YD, halvings);
        if (decoder->layerCallback &&
            decoder->layerCallback(decoder->layerOpaque, d, width, height, callerRow(decoder, row, width), y) != 0) {
            decoder->stopReason = JBC_ERR_CALLBACK;
            return 0;
        }
        return 1;
    }
    if (decoder->maxPixels != 0 && (uint64_t(y) + 1) * decoder->outWidth > decoder->maxPixels) {
        decoder->stopReason = JBC_ERR_LIMIT;
        return 0;
    }
    const void* out = callerRow(decoder, row, decoder->outWidth);
    if (decoder->target) {
        const int taken = takeWholeRow(decoder->target, out, y);
        if (taken != JBC_OK) {
            decoder->stopReason = taken;
            return 0;
        }
    } else if (decoder->rowCallback && decoder->rowCallback(decoder->rowOpaque, out, y) != 0) {
        decoder->stopReason = JBC_ERR_CALLBACK;
        return 0;
    }
    if (y + 1 > decoder->rowsDelivered) decoder->rowsDelivered = y + 1;
    return 1;
}

// The codec's comment sink: a COMMENT's text, in the pieces it arrives in, collected
// (within the memory limit) and handed to the caller once complete.
bool takeComment(void* context, const uint8_t* bytes, uint32_t count, uint32_t offset, uint32_t length) {
    jbc_decoder* decoder = static_cast<jbc_decoder*>(context);
    if (decoder->stopReason != JBC_OK) return false;
    if (offset == 0) decoder->commentFill = 0;
    if (count > 0) {
        const size_t end = decoder->commentFill + count;
        if (decoder->maxMemory != 0 && end > decoder->maxMemory) {
            decoder->stopReason = JBC_ERR_LIMIT;
            return false;
        }
        if (end > decoder->commentCapacity) {
            size_t capacity = decoder->commentCapacity < 256 ? 256 : decoder->commentCapacity;
            while (capacity < end) capacity *= 2;
            uint8_t* larger = static_cast<uint8_t*>(allocBytes(decoder->memory, capacity));
            if (!larger) {
                decoder->stopReason = JBC_ERR_NOMEM;
                return false;
            }
            if (decoder->commentFill) std::memcpy(larger, decoder->commentText, decoder->commentFill);
            releaseBytes(decoder->memory, decoder->commentText);
            decoder->commentText = larger;
            decoder->commentCapacity = capacity;
        }
        std::memcpy(decoder->commentText + decoder->commentFill, bytes, count);
        decoder->commentFill = end;
    }
    if (uint64_t(offset) + count < length) return true;
    if (decoder->commentCallback(decoder->commentOpaque, decoder->commentText, decoder->commentFill) != 0) {
        decoder->stopReason = JBC_ERR_CALLBACK;
        return false;
    }
    return true;
}

int fail(jbc_decoder* decoder, int result) {
    decoder->failure = result;
    return result;
}

// The rows the decoder holds of the delivered layer at once: three for a one-plane
// single layer (row by row), a stripe for other single layers, the whole layer for a
// progressive stream (the layers below are kept whole).
uint64_t rowsHeld(const uint8_t* h, uint32_t height) {
    if (h[BIH_D] > 0) return height;
    const uint32_t rows = h[BIH_P] == 1 ? 3 : readBE32(h + BIH_L0);
    return rows < height ? rows : height;
}

// The header is complete: the format's rules, the pixel limit against the rows the
// decoder would hold (and the whole size, when the height is fixed), the codec's
// setup with the memory limit, then a whole decode's own checks. The one order for
// the streamed and the whole decode.
int startDecoding(jbc_decoder* decoder) {
    const uint8_t* h = decoder->header;
    const uint32_t D = h[BIH_D];
    const uint32_t layer = decoder->layer < D ? decoder->layer : D;
    decoder->outWidth = ceilShift(readBE32(h + BIH_XD), D - layer);
    decoder->outHeight = ceilShift(readBE32(h + BIH_YD), D - layer);
    if (validateHeader(h, LIBRARY_RULES) != FLT_SUCCESS) return fail(decoder, JBC_ERR_FORMAT);
    if (decoder->maxPixels != 0) {
        // A height that NEWLEN may still lower is counted as its rows come, but what
        // the decoder holds at once is counted now.
        const bool heightFixed = (h[BIH_OPTIONS] & OPT_VLENGTH) == 0;
        const uint64_t rows = heightFixed ? decoder->outHeight : rowsHeld(h, decoder->outHeight);
        if (uint64_t(decoder->outWidth) * rows > decoder->maxPixels) return fail(decoder, JBC_ERR_LIMIT);
    }

    const int32_t passes = decoder->layerCallback ? -1 : 0;
    const RowSink sink{putRow, decoder, decoder->outWidth, decoder->outHeight, passes};
    AcceptanceRules rules = LIBRARY_RULES;
    rules.maxMemory = decoder->maxMemory != 0 ? decoder->maxMemory : UINT64_MAX;
    // The planes of a gray stream on threads when asked for (and no layer below the
    // delivered one, nor the comments, are wanted: those come in the stream's order);
    // else, or where that does not pay, the one decoder. A whole decode's growing
    // block counts against the limit beside the workers.
    if (decoder->threads != 1 && !decoder->layerCallback && !decoder->commentCallback) {
        const uint64_t held = decoder->target && decoder->target->grows
                                  ? 2 * uint64_t(decoder->outHeight) * jbc_row_bytes(decoder->outWidth, h[BIH_P])
                                  : 0;
        const int32_t threaded = startPlaneThreads(&decoder->state, h, &sink, rules, decoder->memory, decoder->threads,
                                                   held, &decoder->planes);
        if (threaded != FLT_SUCCESS) return fail(decoder, resultOf(threaded));
    }
    const int32_t setup =
        decoder->planes ? FLT_SUCCESS : setupDecoder(&decoder->state, h, &sink, 0, rules, &decoder->memory);
    if (setup != FLT_SUCCESS) {
        const bool overLimit = decoder->maxMemory != 0 && decoder->state.memoryNeeded > decoder->maxMemory;
        return fail(decoder, overLimit ? JBC_ERR_LIMIT : resultOf(setup));
    }
    if (!decoder->planes) useFarStripeDecoders(&decoder->state);
    decoder->decoding = true;
    if (decoder->commentCallback) setCommentSink(&decoder->state, CommentSink{takeComment, decoder});
    if (decoder->state.P > 1 || decoder->oneBit == JBC_WHITE_IS_1) {
        const size_t bytes = jbc_row_bytes(decoder->outWidth, decoder->state.P);
        decoder->converted = static_cast<uint8_t*>(allocBytes(decoder->memory, bytes != 0 ? bytes : 1));
        if (!decoder->converted) return fail(decoder, JBC_ERR_NOMEM);
    }
    if (decoder->target) {
        const int ready = prepareWholeTarget(decoder->target, decoder, h);
        if (ready != JBC_OK) return fail(decoder, ready);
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

// Hands bytes to the codec in pieces its 32-bit counts can take; base is where
// bytes[0] stands in the stream. Once the image is complete the codec still takes the
// COMMENT and NEWLEN segments that follow it (a NEWLEN there sets the height, as
// jbc_get_info's scan says); the stream ends at the first byte of anything else,
// which is not consumed. There, between segments, the codec gets a byte at a time and
// a COMMENT's text up to its end, so that streamEnd always stands after the last
// complete segment: a segment cut short by the end of the input is not part of the
// stream, as the scan has it.
int feedCodec(jbc_decoder* decoder, const uint8_t* bytes, size_t size, size_t* used, uint64_t base) {
    size_t at = 0;
    int answer = decoder->done ? JBC_DONE : JBC_OK;
    while (at < size && !decoder->tailEnded) {
        const bool tail = decoder->done;
        // The planes on threads: what follows the image goes to the last plane's decoder,
        // complete as the one decoder would be.
        DecoderState* codec = decoder->planes && tail ? planeThreadsTail(decoder->planes) : &decoder->state;
        uint32_t piece = size - at > 0x40000000u ? 0x40000000u : uint32_t(size - at);
        if (tail) piece = codec->commentSkip == 0 ? 1 : piece < codec->commentSkip ? piece : codec->commentSkip;
        uint32_t position = 0;
        const int32_t status = decoder->planes && !tail ? feedPlaneThreads(decoder->planes, bytes + at, piece, &position)
                                                        : feedDecoder(codec, bytes + at, piece, &position);
        at += position;
        if (tail) {
            if (status == FLT_NEED_MORE) {
                if (codec->markerLength == 0 && codec->commentSkip == 0) decoder->streamEnd = base + at;
                continue;
            }
            if (status != FLT_SUCCESS) {
                *used = at;
                return fail(decoder, statusOf(decoder, status));
            }
            decoder->tailEnded = true;
            // Bytes of what ends the stream that earlier pieces held: of this feed's
            // first, then of the feeds before.
            size_t carried = codec->tailCarried;
            const size_t here = carried < at ? carried : at;
            at -= here;
            carried -= here;
            decoder->consumed -= carried < decoder->consumed ? carried : decoder->consumed;
            break;
        }
        answer = statusOf(decoder, status);
        if (answer == JBC_DONE) decoder->streamEnd = base + at;
        if (answer != JBC_OK && answer != JBC_DONE) {
            *used = at;
            return answer;
        }
    }
    *used = at;
    return answer;
}

// Where the input stopped: after a complete stripe (nothing of the next one seen),
// or inside one.
bool atStripeEnd(const DecoderState* state) {
    return state->stripeCoded == 0 && state->column == 0 && state->stripeLine == 0 && state->markerLength == 0 &&
           state->commentSkip == 0;
}

int refuse(jbc_decoder* decoder, int result, const char* detail) {
    decoder->detail = detail;
    return result;
}

// A setting or callback may change only before the first byte.
bool settable(jbc_decoder* decoder, const char* detail) {
    if (!decoder->started) return true;
    decoder->detail = detail;
    return false;
}

}  // namespace

bool decoderUsesThreads(const jbc_decoder* decoder) { return decoder && decoder->planes; }
void setBlockForThreads(jbc_decoder* decoder, uint32_t bytes) {
    if (decoder && decoder->planes) setPlaneThreadsBlock(decoder->planes, bytes);
}

extern "C" {

jbc_decoder* jbc_decoder_create(const jbc_allocator* allocator) {
    const CodecMemory memory = codecMemoryOf(allocator);
    jbc_decoder* decoder = static_cast<jbc_decoder*>(allocBytes(memory, sizeof(jbc_decoder)));
    if (!decoder) return nullptr;
    std::memset(static_cast<void*>(decoder), 0, sizeof *decoder);
    decoder->memory = memory;
    decoder->maxPixels = JBC_DEFAULT_MAX_PIXELS;
    decoder->maxMemory = JBC_DEFAULT_MAX_MEMORY;
    decoder->layer = JBC_LAYER_FULL;
    decoder->oneBit = JBC_BLACK_IS_1;
    decoder->threads = 1;
    decoder->detail = "";
    return decoder;
}

void jbc_decoder_free(jbc_decoder* decoder) {
    if (!decoder) return;
    freePlaneThreads(decoder->planes);
    if (decoder->decoding && !decoder->planes) freeDecoder(&decoder->state);
    releaseBytes(decoder->memory, decoder->converted);
    releaseBytes(decoder->memory, decoder->commentText);
    const CodecMemory memory = decoder->memory;
    releaseBytes(memory, decoder);
}

int jbc_decoder_set_param(jbc_decoder* decoder, int param, int64_t value) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (!settable(decoder, "jbc_decoder_set_param: after the first byte")) return JBC_ERR_STATE;
    decoder->detail = "";
    switch (param) {
        case JBC_DEC_MAX_PIXELS:
            if (value < 0) return refuse(decoder, JBC_ERR_ARGUMENT, "JBC_DEC_MAX_PIXELS: 0 (no limit) or a count");
            decoder->maxPixels = uint64_t(value);
            return JBC_OK;
        case JBC_DEC_MAX_MEMORY:
            if (value < 0) return refuse(decoder, JBC_ERR_ARGUMENT, "JBC_DEC_MAX_MEMORY: 0 (no limit) or bytes");
            decoder->maxMemory = uint64_t(value);
            return JBC_OK;
        case JBC_DEC_LAYER:
            if (value < 0 || value > int64_t(JBC_LAYER_FULL))
                return refuse(decoder, JBC_ERR_ARGUMENT, "JBC_DEC_LAYER: 0 to JBC_LAYER_FULL");
            decoder->layer = uint32_t(value);
            return JBC_OK;
        case JBC_DEC_ONE_BIT:
            if (value != JBC_BLACK_IS_1 && value != JBC_WHITE_IS_1)
                return refuse(decoder, JBC_ERR_ARGUMENT, "JBC_DEC_ONE_BIT: JBC_BLACK_IS_1 or JBC_WHITE_IS_1");
            decoder->oneBit = uint32_t(value);
            return JBC_OK;
        case JBC_DEC_THREADS:
            if (value < 0 || value > MAX_THREADS)
                return refuse(decoder, JBC_ERR_ARGUMENT, "JBC_DEC_THREADS: 0 (the cores) to 1024");
            decoder->threads = uint32_t(value);
            return JBC_OK;
        default: return refuse(decoder, JBC_ERR_ARGUMENT, "param: not a decoder parameter (JBC_DEC_*)");
    }
}

int jbc_decoder_get_param(const jbc_decoder* decoder, int param, int64_t* value) {
    if (!decoder || !value) return JBC_ERR_ARGUMENT;
    jbc_decoder* d = const_cast<jbc_decoder*>(decoder);  // the detail only
    d->detail = "";
    switch (param) {
        case JBC_DEC_MAX_PIXELS: *value = int64_t(decoder->maxPixels); return JBC_OK;
        case JBC_DEC_MAX_MEMORY: *value = int64_t(decoder->maxMemory); return JBC_OK;
        case JBC_DEC_LAYER: *value = decoder->layer; return JBC_OK;
        case JBC_DEC_ONE_BIT: *value = decoder->oneBit; return JBC_OK;
        case JBC_DEC_THREADS: *value = decoder->threads; return JBC_OK;
        default: return refuse(d, JBC_ERR_ARGUMENT, "param: not a decoder parameter (JBC_DEC_*)");
    }
}

int jbc_decoder_set_row_callback(jbc_decoder* decoder, jbc_row_callback callback, void* opaque) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (!settable(decoder, "jbc_decoder_set_row_callback: after the first byte")) return JBC_ERR_STATE;
    decoder->rowCallback = callback;
    decoder->rowOpaque = opaque;
    return JBC_OK;
}

int jbc_decoder_set_layer_callback(jbc_decoder* decoder, jbc_layer_callback callback, void* opaque) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (!settable(decoder, "jbc_decoder_set_layer_callback: after the first byte")) return JBC_ERR_STATE;
    decoder->layerCallback = callback;
    decoder->layerOpaque = opaque;
    return JBC_OK;
}

int jbc_decoder_set_comment_callback(jbc_decoder* decoder, jbc_comment_callback callback, void* opaque) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (!settable(decoder, "jbc_decoder_set_comment_callback: after the first byte")) return JBC_ERR_STATE;
    decoder->commentCallback = callback;
    decoder->commentOpaque = opaque;
    return JBC_OK;
}

const char* jbc_decoder_error_detail(const jbc_decoder* decoder) {
    if (!decoder) return "decoder: NULL";
    return decoder->detail ? decoder->detail : "";
}

int jbc_decoder_feed(jbc_decoder* decoder, const void* data, size_t size, size_t* consumed) {
    if (consumed) *consumed = 0;
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (!data && size != 0) return refuse(decoder, JBC_ERR_ARGUMENT, "data: NULL with a size");
    if (decoder->failure != JBC_OK) return decoder->failure;
    if (decoder->tailEnded) return JBC_DONE;
    decoder->started = true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t at = 0;
    while (decoder->headerFill < BIH_SIZE && at < size) decoder->header[decoder->headerFill++] = bytes[at++];
    int result = JBC_OK;
    if (decoder->headerFill == BIH_SIZE && !decoder->decoding) result = startDecoding(decoder);
    if (result == JBC_OK && decoder->decoding && at < size) {
        size_t used = 0;
        result = feedCodec(decoder, bytes + at, size - at, &used, decoder->consumed + at);
        at += used;
    }
    decoder->consumed += at;
    if (consumed) *consumed = at;
    return result;
}

int jbc_decoder_finish(jbc_decoder* decoder) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    decoder->started = true;
    if (decoder->failure != JBC_OK) return decoder->failure;
    if (decoder->done) return JBC_OK;
    if (!decoder->decoding) return fail(decoder, JBC_ERR_TRUNCATED);
    const bool stripeEnd = decoder->planes ? planeThreadsAtStripeEnd(decoder->planes) : atStripeEnd(&decoder->state);
    return fail(decoder, stripeEnd ? JBC_ERR_STRIPE_END : JBC_ERR_TRUNCATED);
}

int jbc_decoder_get_info(const jbc_decoder* decoder, jbc_info* info) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (!info) return refuse(const_cast<jbc_decoder*>(decoder), JBC_ERR_ARGUMENT, "info: NULL");
    if (decoder->headerFill < BIH_SIZE)
        return refuse(const_cast<jbc_decoder*>(decoder), JBC_ERR_STATE, "jbc_decoder_get_info: before the header");
    const uint8_t* h = decoder->header;
    jbc_info full;
    std::memset(&full, 0, sizeof full);
    full.width = readBE32(h + BIH_XD);
    full.header_height = readBE32(h + BIH_YD);
    full.height = decoder->decoding ? decoder->state.YD : full.header_height;
    full.bits_per_pixel = h[BIH_P];
    full.layers = uint32_t(h[BIH_D]) + 1;
    full.rows_per_stripe = readBE32(h + BIH_L0);
    full.stripes = decoder->decoding ? decoder->state.stripeCount : 0;
    full.max_at_offset = h[BIH_MX];
    full.order = h[BIH_ORDER];
    full.options = h[BIH_OPTIONS];
    full.stream_bytes = decoder->done ? decoder->streamEnd : decoder->consumed;
    return putInfo(full, info);
}

int jbc_decoder_get_output(const jbc_decoder* decoder, uint32_t* width, uint32_t* height, uint32_t* rows_delivered) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->headerFill < BIH_SIZE)
        return refuse(const_cast<jbc_decoder*>(decoder), JBC_ERR_STATE, "jbc_decoder_get_output: before the header");
    if (width) *width = decoder->outWidth;
    if (height) {
        // NEWLEN may have lowered the height since the header.
        const uint32_t D = decoder->header[BIH_D];
        const uint32_t layer = decoder->layer < D ? decoder->layer : D;
        *height = decoder->decoding ? ceilShift(decoder->state.YD, D - layer) : decoder->outHeight;
    }
    if (rows_delivered) *rows_delivered = decoder->rowsDelivered;
    return JBC_OK;
}

}  // extern "C"
