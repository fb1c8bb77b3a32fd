// Whole-image decoding: a decoder context fed the whole stream at once, its rows
// copied into the caller's buffer or into a block the library grows as rows come;
// and the conveniences with the default settings.
#include <cstring>

#include "format/header.h"
#include "lib/decoder_context.h"

int prepareWholeTarget(WholeTarget* target, const jbc_decoder* decoder, const uint8_t* header) {
    const uint32_t P = header[BIH_P];
    target->rowBytes = jbc_row_bytes(decoder->outWidth, P);
    if (target->rowBytes == 0) return JBC_ERR_NOMEM;  // a row larger than the address space
    if (target->grows) {
        target->stride = target->rowBytes;  // the block's rows are packed
        // The block counts against the memory limit with the decoder's own memory.
        const uint64_t working = decoder->state.memoryNeeded;
        if (decoder->maxMemory != 0) target->limit = decoder->maxMemory > working ? decoder->maxMemory - working : 1;
        return JBC_OK;
    }
    const uint32_t headerHeight = readBE32(header + BIH_YD);
    if (headerHeight == JBC_UNKNOWN_HEIGHT && (header[BIH_OPTIONS] & OPT_VLENGTH) != 0) return JBC_ERR_HEIGHT;
    if (target->stride == 0) target->stride = target->rowBytes;
    if (target->stride < target->rowBytes) return JBC_ERR_BUFFER;
    const size_t height = decoder->outHeight;
    if (height - 1 > (SIZE_MAX - target->rowBytes) / target->stride) return JBC_ERR_BUFFER;
    if (target->stride * (height - 1) + target->rowBytes > target->capacity) return JBC_ERR_BUFFER;
    // Rows that never come read as white.
    const bool whiteIsOne = P == 1 && decoder->oneBit == JBC_WHITE_IS_1;
    const uint32_t spare = decoder->outWidth & 7;
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = target->rows + y * target->stride;
        std::memset(row, whiteIsOne ? 0xFF : 0, target->rowBytes);
        if (whiteIsOne && spare != 0) row[target->rowBytes - 1] = uint8_t(0xFF00u >> spare);
    }
    return JBC_OK;
}

int takeWholeRow(WholeTarget* target, const void* row, uint32_t y) {
    const size_t at = size_t(y) * target->stride;
    if (!target->grows) {
        // Rows past the header's height cannot come (NEWLEN only lowers it).
        if (at + target->rowBytes > target->capacity) return JBC_OK;
    } else if (at + target->rowBytes > target->capacity) {
        const size_t end = at + target->rowBytes;
        if (target->limit != 0 && end > target->limit) return JBC_ERR_LIMIT;
        size_t capacity = target->capacity < 4096 ? 4096 : target->capacity;
        while (capacity < end) {
            if (capacity > SIZE_MAX / 2) return JBC_ERR_NOMEM;
            capacity *= 2;
        }
        // While the rows move, the old block and the new one are both held.
        if (target->limit != 0 && uint64_t(capacity) + target->capacity > target->limit) {
            if (uint64_t(end) + target->capacity > target->limit) return JBC_ERR_LIMIT;
            capacity = size_t(target->limit - target->capacity);
        }
        uint8_t* larger = static_cast<uint8_t*>(allocBytes(target->memory, capacity));
        if (!larger) return JBC_ERR_NOMEM;
        std::memset(larger, 0, capacity);
        if (target->rows) std::memcpy(larger, target->rows, target->capacity);
        releaseBytes(target->memory, target->rows);
        target->rows = larger;
        target->capacity = capacity;
    }
    std::memcpy(target->rows + at, row, target->rowBytes);
    return JBC_OK;
}

namespace {

// Partial results leave the rows that came.
bool keepsRows(int result) {
    return result == JBC_OK || result == JBC_ERR_TRUNCATED || result == JBC_ERR_STRIPE_END ||
           result == JBC_ERR_ABORTED;
}

// Feeds the whole stream and ends the input, as a streamed caller would.
int runWhole(jbc_decoder* decoder, const void* data, size_t size, WholeTarget* target) {
    decoder->target = target;
    int result = jbc_decoder_feed(decoder, data, size, nullptr);
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    decoder->target = nullptr;
    return result;
}

// A whole decode takes a decoder no byte has reached.
int freshDecoder(jbc_decoder* decoder, const char* call) {
    if (!decoder) return JBC_ERR_ARGUMENT;
    if (decoder->started) {
        decoder->detail = call;
        return JBC_ERR_STATE;
    }
    return JBC_OK;
}

// Info of a convenience's decoder: the delivered layer's size in width and height.
void convenienceInfo(const jbc_decoder* decoder, jbc_info* info) {
    if (!info) return;
    const uint32_t size = info->struct_size;
    if (jbc_decoder_get_info(decoder, info) != JBC_OK) return;
    uint32_t width = 0, height = 0;
    if (jbc_decoder_get_output(decoder, &width, &height, nullptr) != JBC_OK) return;
    if (size >= offsetof(jbc_info, height) + sizeof info->height) {
        info->width = width;
        info->height = height;
    }
}

// The caller's info cleared (its size kept), so that a failure before the header leaves no stale facts.
int clearInfo(jbc_info* info) {
    if (!info) return JBC_OK;
    jbc_info empty;
    std::memset(&empty, 0, sizeof empty);
    return putInfo(empty, info);
}

}  // namespace

extern "C" {

int jbc_decoder_decode(jbc_decoder* decoder, const void* data, size_t size, void* out, size_t stride,
                       size_t out_size) {
    const int fresh = freshDecoder(decoder, "jbc_decoder_decode: the decoder has been fed already");
    if (fresh != JBC_OK) return fresh;
    if (!data) return decoder->detail = "data: NULL", JBC_ERR_ARGUMENT;
    if (!out) return decoder->detail = "out: NULL", JBC_ERR_ARGUMENT;
    WholeTarget target{decoder->memory, static_cast<uint8_t*>(out), out_size, stride, 0, false, 0};
    return runWhole(decoder, data, size, &target);
}

int jbc_decoder_decode_alloc(jbc_decoder* decoder, const void* data, size_t size, void** out, size_t* out_size) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    const int fresh = freshDecoder(decoder, "jbc_decoder_decode_alloc: the decoder has been fed already");
    if (fresh != JBC_OK) return fresh;
    if (!data) return decoder->detail = "data: NULL", JBC_ERR_ARGUMENT;
    if (!out || !out_size) return decoder->detail = "out, out_size: NULL", JBC_ERR_ARGUMENT;
    WholeTarget target{decoder->memory, nullptr, 0, 0, 0, true, 0};
    const int result = runWhole(decoder, data, size, &target);
    if (!keepsRows(result)) {
        releaseBytes(target.memory, target.rows);
        return result;
    }
    // Rows past a NEWLEN that came after them are not part of the image.
    uint32_t height = 0, rows = 0;
    jbc_decoder_get_output(decoder, nullptr, &height, &rows);
    const uint32_t kept = result == JBC_OK && height < rows ? height : rows;
    if (!target.rows) {
        // No row came: an empty block still marks success.
        target.rows = static_cast<uint8_t*>(allocBytes(target.memory, 1));
        if (!target.rows) return JBC_ERR_NOMEM;
    }
    *out = target.rows;
    *out_size = size_t(kept) * target.rowBytes;
    return result;
}

int jbc_decode(const void* data, size_t size, void* out, size_t out_size, jbc_info* info) {
    const int cleared = clearInfo(info);
    if (cleared != JBC_OK) return cleared;
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) return JBC_ERR_NOMEM;
    const int result = jbc_decoder_decode(decoder, data, size, out, 0, out_size);
    convenienceInfo(decoder, info);
    jbc_decoder_free(decoder);
    return result;
}

int jbc_decode_alloc(const void* data, size_t size, void** out, size_t* out_size, jbc_info* info) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    const int cleared = clearInfo(info);
    if (cleared != JBC_OK) return cleared;
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) return JBC_ERR_NOMEM;
    const int result = jbc_decoder_decode_alloc(decoder, data, size, out, out_size);
    convenienceInfo(decoder, info);
    // Rows past a NEWLEN that came after them: the height is that of the rows kept.
    if (info && out_size && *out && info->struct_size >= offsetof(jbc_info, height) + sizeof info->height) {
        const size_t rowBytes = jbc_row_bytes(info->width, info->bits_per_pixel);
        if (rowBytes != 0 && (result == JBC_OK)) info->height = uint32_t(*out_size / rowBytes);
    }
    jbc_decoder_free(decoder);
    return result;
}

}  // extern "C"
