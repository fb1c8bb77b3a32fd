// Whole-image decoding: the streaming decoder fed the whole stream at once, its rows
// copied into the caller's buffer or into one the library grows as rows come.
#include <cstring>

#include "lib/library.h"

namespace {

struct Target {
    CodecMemory memory;
    uint8_t* rows;      // the caller's buffer, or the library's block
    size_t capacity;    // bytes of rows
    size_t rowBytes;
    bool grows;         // the library's block, enlarged as rows come
    bool failed;        // no memory to enlarge it
};

int takeRow(void* opaque, const void* row, uint32_t y) {
    Target* target = static_cast<Target*>(opaque);
    const size_t end = (size_t(y) + 1) * target->rowBytes;
    if (end > target->capacity) {
        if (!target->grows) return 1;  // rows past the header's height (cannot come: checked first)
        size_t capacity = target->capacity < 4096 ? 4096 : target->capacity;
        while (capacity < end) capacity *= 2;
        uint8_t* larger = static_cast<uint8_t*>(allocBytes(target->memory, capacity));
        if (!larger) {
            target->failed = true;
            return 1;
        }
        std::memset(larger, 0, capacity);
        if (target->rows) std::memcpy(larger, target->rows, target->capacity);
        releaseBytes(target->memory, target->rows);
        target->rows = larger;
        target->capacity = capacity;
    }
    std::memcpy(target->rows + size_t(y) * target->rowBytes, row, target->rowBytes);
    return 0;
}

// Partial results leave the rows that came.
bool keepsRows(int result) {
    return result == JBC_OK || result == JBC_ERR_TRUNCATED || result == JBC_ERR_STRIPE_END ||
           result == JBC_ERR_ABORTED;
}

int runDecoder(const void* data, size_t size, const jbc_decode_settings& s, Target* target, jbc_info* info,
               uint32_t* rowsOut, uint32_t* heightOut) {
    jbc_decoder* decoder = jbc_decoder_create(s.allocator);
    if (!decoder) return JBC_ERR_NOMEM;
    jbc_decoder_set_limits(decoder, s.max_pixels, s.max_memory);
    jbc_decoder_set_layer(decoder, s.layer);
    jbc_decoder_set_row_callback(decoder, takeRow, target);
    int result = jbc_decoder_feed(decoder, data, size, nullptr);
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    uint32_t width = 0, height = 0, rows = 0;
    if (jbc_decoder_get_output(decoder, &width, &height, &rows) == JBC_OK) {
        *rowsOut = rows;
        *heightOut = height;
        if (info) {
            jbc_decoder_get_info(decoder, info);
            info->width = width;
            info->height = height;
        }
    }
    jbc_decoder_free(decoder);
    if (target->failed) return JBC_ERR_NOMEM;
    return result;
}

// What both whole decodes work out before decoding: the settings, and the delivered
// layer's size (by the header's height) and row length.
struct Request {
    jbc_decode_settings settings;
    uint32_t width;
    uint32_t height;
    size_t rowBytes;
};

// JBC_OK, or the failure that stops the decode before it starts. headerHeight: the
// buffer is sized by the header, so a height not known yet cannot be decoded.
int prepare(const void* data, size_t size, const jbc_decode_settings* settings, bool headerHeight, Request* request) {
    jbc_decode_settings_init(&request->settings);
    if (settings) request->settings = *settings;
    jbc_info facts;
    const int known = jbc_get_info(data, size, &facts);
    if (known == JBC_ERR_TRUNCATED || known == JBC_ERR_FORMAT) return known;
    if (headerHeight) {
        if (facts.header_height == JBC_UNKNOWN_HEIGHT && (facts.options & JBC_OPT_VLENGTH) != 0) return JBC_ERR_HEIGHT;
        facts.height = facts.header_height;
    }
    const uint32_t layer = request->settings.layer < facts.layers ? request->settings.layer : facts.layers - 1;
    jbc_layer_size(&facts, layer, &request->width, &request->height);
    request->rowBytes = jbc_row_bytes(request->width, facts.bits_per_pixel);
    if (request->rowBytes == 0) return known != JBC_OK ? known : JBC_ERR_UNSUPPORTED;
    return JBC_OK;
}

}  // namespace

// Returns the library's result unless it is JBC_OK.
#define JBC_TRY(expression)                  \
    do {                                         \
        const int jbcTryResult_ = (expression);  \
        if (jbcTryResult_ != JBC_OK) return jbcTryResult_; \
    } while (0)

extern "C" {

void jbc_decode_settings_init(jbc_decode_settings* settings) {
    if (!settings) return;
    std::memset(settings, 0, sizeof *settings);
    settings->layer = JBC_LAYER_FULL;
    settings->max_pixels = DEFAULT_MAX_PIXELS;
}

int jbc_decode(const void* data, size_t size, const jbc_decode_settings* settings, void* out, size_t out_size,
               jbc_info* info) {
    if (!data || !out) return JBC_ERR_ARGUMENT;
    Request request;
    // The header's height decides the buffer: a height not known yet cannot.
    JBC_TRY(prepare(data, size, settings, true, &request));
    const size_t height = request.height;
    if (height != 0 && request.rowBytes > SIZE_MAX / height) return JBC_ERR_BUFFER;
    if (out_size < request.rowBytes * height) return JBC_ERR_BUFFER;
    std::memset(out, 0, request.rowBytes * height);
    Target target{codecMemoryOf(request.settings.allocator), static_cast<uint8_t*>(out), request.rowBytes * height,
                  request.rowBytes, false, false};
    uint32_t rows = 0, finalHeight = 0;
    return runDecoder(data, size, request.settings, &target, info, &rows, &finalHeight);
}

int jbc_decode_alloc(const void* data, size_t size, const jbc_decode_settings* settings, void** out,
                     size_t* out_size, jbc_info* info) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    if (!data || !out || !out_size) return JBC_ERR_ARGUMENT;
    Request request;
    JBC_TRY(prepare(data, size, settings, false, &request));
    const size_t rowBytes = request.rowBytes;
    Target target{codecMemoryOf(request.settings.allocator), nullptr, 0, rowBytes, true, false};
    uint32_t rows = 0, finalHeight = 0;
    const int result = runDecoder(data, size, request.settings, &target, info, &rows, &finalHeight);
    if (!keepsRows(result)) {
        releaseBytes(target.memory, target.rows);
        return result;
    }
    // Rows past a NEWLEN that came after them are not part of the image.
    const uint32_t kept = result == JBC_OK && finalHeight < rows ? finalHeight : rows;
    if (result == JBC_OK && info) info->height = finalHeight;
    if (!target.rows) {
        // No row came: an empty block still marks success.
        target.rows = static_cast<uint8_t*>(allocBytes(target.memory, 1));
        if (!target.rows) return JBC_ERR_NOMEM;
    }
    *out = target.rows;
    *out_size = size_t(kept) * rowBytes;
    if (result == JBC_OK && info) info->height = kept;
    return result;
}

}  // extern "C"
