// The library's streaming decoder on arbitrary streams, under limits a program would
// set for untrusted input: the first byte picks the block sizes, the rest is the
// stream. The same stream fed whole and in those blocks, and with the planes of a gray
// stream on threads, must give the same result and the same rows; the information scan
// must not read past the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/jbigcodec.h"

namespace {

struct Rows {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    size_t rowBytes = 0;
    const jbc_decoder* decoder = nullptr;
};

int takeRow(void* opaque, const void* row, uint32_t y) {
    Rows* rows = static_cast<Rows*>(opaque);
    if (rows->rowBytes == 0) {
        jbc_info info;
        info.struct_size = sizeof info;
        uint32_t width = 0, height = 0;
        if (jbc_decoder_get_info(rows->decoder, &info) != JBC_OK ||
            jbc_decoder_get_output(rows->decoder, &width, &height, nullptr) != JBC_OK)
            abort();
        rows->rowBytes = jbc_row_bytes(width, info.bits_per_pixel);
    }
    // Every byte of the row is read, so that a row shorter than it says shows.
    const uint8_t* bytes = static_cast<const uint8_t*>(row);
    uint32_t sum = y;
    for (size_t i = 0; i < rows->rowBytes; ++i) sum = sum * 31 + bytes[i];
    rows->bytes.push_back(uint8_t(sum));
    ++rows->count;
    return 0;
}

int decode(const uint8_t* data, size_t size, uint8_t pattern, Rows* rows, int64_t threads = 1) {
    jbc_decoder* decoder = jbc_decoder_create(nullptr);
    if (!decoder) abort();
    rows->decoder = decoder;
    jbc_decoder_set_param(decoder, JBC_DEC_THREADS, threads);
    jbc_decoder_set_param(decoder, JBC_DEC_MAX_PIXELS, int64_t(1) << 22);
    jbc_decoder_set_param(decoder, JBC_DEC_MAX_MEMORY, int64_t(64) << 20);
    jbc_decoder_set_row_callback(decoder, takeRow, rows);
    size_t at = 0, k = 0;
    int result = JBC_OK;
    while (at < size && result == JBC_OK) {
        const size_t want = pattern == 0 ? size : 1 + ((pattern >> (k++ % 4 * 2)) & 3) * 37;
        const size_t n = want < size - at ? want : size - at;
        size_t used = 0;
        result = jbc_decoder_feed(decoder, data + at, n, &used);
        if (used > n) abort();
        at += used;
    }
    if (result == JBC_OK || result == JBC_DONE) result = jbc_decoder_finish(decoder);
    jbc_decoder_free(decoder);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pattern = data[0];
    std::vector<uint8_t> stream(data + 1, data + size);  // exact bounds for the sanitizer
    jbc_info info;
    info.struct_size = sizeof info;
    jbc_get_info(stream.data(), stream.size(), &info);
    Rows whole, split, threaded;
    const int a = decode(stream.data(), stream.size(), 0, &whole);
    const int b = decode(stream.data(), stream.size(), pattern | 1, &split);
    if (a != b || whole.bytes != split.bytes) abort();
    // Split too (a 0 pattern: whole); blocks too small for the threads are decoded
    // plane by plane on the caller's thread, through the same cut and merge.
    const int c = decode(stream.data(), stream.size(), pattern & 0xFE, &threaded, 4);
    if (a != c || whole.bytes != threaded.bytes) abort();
    if (jbc_error_text(a) == nullptr) abort();
    return 0;
}
