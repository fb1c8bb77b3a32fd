// Encoding: the codec's encoder pulls the caller's rows (gray samples packed into
// P-bit pixels on the way) and writes the standard stream, the header then the
// stripe data. A single layer goes straight to the caller's write callback; several
// layers are coded highest first and put in order, so they are collected in memory.
#include <cstring>

#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "format/header.h"
#include "format/limits.h"
#include "lib/library.h"
#include "lib/plane_encode.h"
#include "lib/thread_settings.h"

namespace {

// A result of the caller's read callback that stopped the encode.
inline constexpr int32_t READ_STOPPED = -1000;

// The encoder asks for a stripe's rows with the two above it and a few below it, so a
// row may be asked for again, up to this many rows back; the caller gives each row
// once, in order, and the last rows stay here.
inline constexpr uint32_t KEPT_ROWS = 8;

struct RowPull {
    jbc_read_callback read;
    void* opaque;
    bool anyOrder;    // the caller's rows can be read in any order (encode_alloc)
    uint32_t width;
    uint32_t P;
    uint32_t packedBytes;
    uint8_t* packed;  // P > 1 (or the caller gives rows once): one row of packed pixels
    uint8_t* kept;    // the caller gives rows once: KEPT_ROWS packed rows, row y at y % KEPT_ROWS
    uint32_t nextRow; // the next row the caller gives
};

// Row y from the caller, packed into `to` (P > 1) or, for one bit per pixel, pointed at.
int32_t takeRow(RowPull* pull, uint32_t y, uint8_t* to, const uint8_t** row) {
    const void* given = nullptr;
    if (pull->read(pull->opaque, y, &given) != 0 || !given) return READ_STOPPED;
    if (pull->P == 1) {
        if (!to) {
            *row = static_cast<const uint8_t*>(given);
            return 1;
        }
        std::memcpy(to, given, pull->packedBytes);
    } else {
        packSamples(given, pull->P, pull->width, to);
    }
    *row = to;
    return 1;
}

int32_t pullRow(void* context, uint32_t y, const uint8_t** row, uint32_t* bytes) {
    RowPull* pull = static_cast<RowPull*>(context);
    *bytes = pull->packedBytes;
    if (pull->anyOrder) return takeRow(pull, y, pull->P == 1 ? nullptr : pull->packed, row);
    if (y + KEPT_ROWS < pull->nextRow) return FLT_ERR_INVALID;  // further back than the encoder ever goes
    while (pull->nextRow <= y) {
        uint8_t* slot = pull->kept + size_t(pull->nextRow % KEPT_ROWS) * pull->packedBytes;
        const int32_t got = takeRow(pull, pull->nextRow, slot, row);
        if (got != 1) return got;
        ++pull->nextRow;
    }
    *row = pull->kept + size_t(y % KEPT_ROWS) * pull->packedBytes;
    return 1;
}

// The store of a single layer: bytes go to the caller in order, and the position is
// only ever asked for.
struct StreamStore {
    jbc_write_callback write;
    void* opaque;
    int32_t position;
};
int32_t streamWrite(void* context, const void* bytes, uint32_t count) {
    StreamStore* store = static_cast<StreamStore*>(context);
    if (count == 0) return 0;
    if (store->write(store->opaque, bytes, count) != 0) return -1;
    store->position += int32_t(count);
    return int32_t(count);
}
int32_t streamRead(void*, void*, uint32_t) { return -1; }
int32_t streamSeek(void* context, int32_t offset, int32_t origin) {
    const StreamStore* store = static_cast<const StreamStore*>(context);
    return offset == 0 && origin != STORE_SEEK_SET ? store->position : -1;
}
void storeClose(void*) {}

// The store of several layers: a growing block with a position, as a file would be.
struct MemoryStore {
    CodecMemory memory;
    uint8_t* bytes;
    size_t size;
    size_t capacity;
    size_t position;
    bool failed;
};
int32_t memoryWrite(void* context, const void* bytes, uint32_t count) {
    MemoryStore* store = static_cast<MemoryStore*>(context);
    if (count == 0) {
        store->size = store->position;  // a write of nothing ends the file here
        return 0;
    }
    const size_t end = store->position + count;
    if (end > uint64_t(INT32_MAX)) return -1;
    if (end > store->capacity) {
        size_t capacity = store->capacity < 65536 ? 65536 : store->capacity;
        while (capacity < end) capacity *= 2;
        uint8_t* larger = static_cast<uint8_t*>(allocBytes(store->memory, capacity));
        if (!larger) {
            store->failed = true;
            return -1;
        }
        if (store->bytes) std::memcpy(larger, store->bytes, store->size);
        releaseBytes(store->memory, store->bytes);
        store->bytes = larger;
        store->capacity = capacity;
    }
    std::memcpy(store->bytes + store->position, bytes, count);
    store->position = end;
    if (end > store->size) store->size = end;
    return int32_t(count);
}
int32_t memoryRead(void* context, void* bytes, uint32_t count) {
    MemoryStore* store = static_cast<MemoryStore*>(context);
    const size_t left = store->position < store->size ? store->size - store->position : 0;
    const size_t n = left < count ? left : count;
    if (n) std::memcpy(bytes, store->bytes + store->position, n);
    store->position += n;
    return int32_t(n);
}
int32_t memorySeek(void* context, int32_t offset, int32_t origin) {
    MemoryStore* store = static_cast<MemoryStore*>(context);
    const int64_t base = origin == STORE_SEEK_SET ? 0 : origin == STORE_SEEK_CUR ? int64_t(store->position) : int64_t(store->size);
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    store->position = size_t(target);
    return int32_t(target);
}

// The settings as the codec's encoder takes them; false for one out of range.
bool codecSettingsOf(const jbc_encode_settings& s, EncoderSettings* settings) {
    if (s.layers < 1 || s.layers > MAX_LAYERS || s.max_at_offset > MAX_AT_OFFSET || s.rows_per_stripe > MAX_DIMENSION ||
        s.typical_prediction > 1 || s.two_line_template > 1 || s.variable_length > 1)
        return false;
    uint8_t options = 0;
    if (s.typical_prediction) options |= OPT_TPBON | OPT_TPDON;
    if (s.two_line_template) options |= OPT_LRLTWO;
    if (s.variable_length) options |= OPT_VLENGTH;
    *settings = EncoderSettings{options, uint8_t(s.max_at_offset), s.rows_per_stripe};
    return true;
}

int encodeWith(uint32_t width, uint32_t height, uint32_t P, const jbc_encode_settings& s, RowPull* pull,
               jbc_write_callback write, void* writeOpaque, const CodecMemory& memory, uint32_t threads) {
    EncoderSettings settings;
    if (!codecSettingsOf(s, &settings)) return JBC_ERR_ARGUMENT;
    // The full size as the highest layer's: no halving before the layers.
    const EncoderParameters parameters{width, height, P, s.layers > 1 ? s.layers : 0, width, height};
    EncoderState state;
    const int32_t setup = setupEncoder(&state, &parameters, &settings, &memory);
    if (setup != FLT_SUCCESS) return setup == FLT_ERR_NOMEM ? JBC_ERR_NOMEM : JBC_ERR_ARGUMENT;

    pull->width = width;
    pull->P = P;
    pull->packedBytes = uint32_t(jbc_row_bytes(width, 1)) * P;
    if (pull->anyOrder ? P > 1 : true) {
        const size_t rows = pull->anyOrder ? 1 : KEPT_ROWS;
        uint8_t* block = static_cast<uint8_t*>(allocBytes(memory, rows * pull->packedBytes));
        if (!block) {
            freeEncoder(&state);
            return JBC_ERR_NOMEM;
        }
        (pull->anyOrder ? pull->packed : pull->kept) = block;
    }
    const RowSource source{pullRow, pull};
    StreamStore stream{write, writeOpaque, 0};
    MemoryStore collected{memory, nullptr, 0, 0, 0, false};
    const bool threaded = codesPlanesOnThreads(&state, threads);
    const bool layered = state.D > 0 && !threaded;
    int32_t result;
    if (threaded) {
        result = encodePlanesOnThreads(&state, parameters, settings, source, threads, write, writeOpaque);
    } else if (layered) {
        result = openOutputStore(&state.output, ByteStore{memoryWrite, memoryRead, memorySeek, storeClose}, &collected, memory);
    } else {
        result = openOutputStore(&state.output, ByteStore{streamWrite, streamRead, streamSeek, storeClose}, &stream, memory);
    }
    if (!threaded && result == FLT_SUCCESS) result = writeHeader(&state);
    if (!threaded && result == FLT_SUCCESS) result = encodeImage(&state, &source);
    const int32_t closed = closeOutput(&state.output);
    if (result == FLT_SUCCESS) result = closed;
    freeEncoder(&state);
    releaseBytes(memory, pull->packed);
    releaseBytes(memory, pull->kept);

    int answer;
    if (result == READ_STOPPED) {
        answer = JBC_ERR_CALLBACK;
    } else if (collected.failed || result == FLT_ERR_NOMEM) {
        answer = JBC_ERR_NOMEM;
    } else if (result != FLT_SUCCESS) {
        answer = result == FLT_ERR_WRITE || result == FLT_ERR_READ ? JBC_ERR_CALLBACK : resultOf(result);
    } else {
        answer = JBC_OK;
    }
    if (answer == JBC_OK && layered && write(writeOpaque, collected.bytes, collected.size) != 0) answer = JBC_ERR_CALLBACK;
    releaseBytes(memory, collected.bytes);
    return answer;
}

bool depthAccepted(uint32_t P) { return (P >= 1 && P <= 8) || P == 12 || P == 16 || P == 24 || P == 32; }

// encode_alloc's ends: rows from the caller's block, bytes into a growing one.
struct Pixels {
    const uint8_t* base;
    size_t stride;
};
int readPixels(void* opaque, uint32_t y, const void** row) {
    const Pixels* pixels = static_cast<const Pixels*>(opaque);
    *row = pixels->base + size_t(y) * pixels->stride;
    return 0;
}
struct Collected {
    CodecMemory memory;
    uint8_t* bytes;
    size_t size;
    size_t capacity;
};
int collect(void* opaque, const void* data, size_t size) {
    Collected* out = static_cast<Collected*>(opaque);
    if (out->size + size > out->capacity) {
        size_t capacity = out->capacity < 4096 ? 4096 : out->capacity;
        while (capacity < out->size + size) capacity *= 2;
        uint8_t* larger = static_cast<uint8_t*>(allocBytes(out->memory, capacity));
        if (!larger) return 1;
        if (out->bytes) std::memcpy(larger, out->bytes, out->size);
        releaseBytes(out->memory, out->bytes);
        out->bytes = larger;
        out->capacity = capacity;
    }
    std::memcpy(out->bytes + out->size, data, size);
    out->size += size;
    return 0;
}

}  // namespace

int encodeWithThreads(uint32_t width, uint32_t height, uint32_t bits_per_pixel, const jbc_encode_settings* settings,
                      jbc_read_callback read, void* read_opaque, jbc_write_callback write, void* write_opaque,
                      const jbc_allocator* allocator, uint32_t threads) {
    if (!read || !write || !depthAccepted(bits_per_pixel)) return JBC_ERR_ARGUMENT;
    jbc_encode_settings s;
    jbc_encode_settings_init(&s);
    if (settings) s = *settings;
    RowPull pull{read, read_opaque, false, 0, 0, 0, nullptr, nullptr, 0};
    return encodeWith(width, height, bits_per_pixel, s, &pull, write, write_opaque, codecMemoryOf(allocator), threads);
}

int encodeAllocWithThreads(const void* pixels, size_t stride, uint32_t width, uint32_t height, uint32_t bits_per_pixel,
                           const jbc_encode_settings* settings, void** out, size_t* out_size,
                           const jbc_allocator* allocator, uint32_t threads) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    if (!pixels || !out || !out_size || !depthAccepted(bits_per_pixel)) return JBC_ERR_ARGUMENT;
    Pixels source{static_cast<const uint8_t*>(pixels), stride != 0 ? stride : jbc_row_bytes(width, bits_per_pixel)};
    Collected collected{codecMemoryOf(allocator), nullptr, 0, 0};
    jbc_encode_settings s;
    jbc_encode_settings_init(&s);
    if (settings) s = *settings;
    // The rows are at hand: the encoder reads them where they are, in any order.
    RowPull pull{readPixels, &source, true, 0, 0, 0, nullptr, nullptr, 0};
    const int result = encodeWith(width, height, bits_per_pixel, s, &pull, collect, &collected, collected.memory, threads);
    if (result != JBC_OK) {
        releaseBytes(collected.memory, collected.bytes);
        return result;
    }
    *out = collected.bytes;
    *out_size = collected.size;
    return JBC_OK;
}

extern "C" {

void jbc_encode_settings_init(jbc_encode_settings* settings) {
    if (!settings) return;
    std::memset(settings, 0, sizeof *settings);
    const EncoderSettings defaults = defaultEncoderSettings();
    settings->layers = 1;
    settings->rows_per_stripe = defaults.L0;
    settings->typical_prediction = (defaults.options & OPT_TPBON) != 0 ? 1 : 0;
    settings->two_line_template = (defaults.options & OPT_LRLTWO) != 0 ? 1 : 0;
    settings->max_at_offset = defaults.MX;
}

void jbc_encode_settings_fax(jbc_encode_settings* settings) {
    jbc_encode_settings_init(settings);
    if (settings) settings->rows_per_stripe = 128;
}

int jbc_encode(uint32_t width, uint32_t height, uint32_t bits_per_pixel, const jbc_encode_settings* settings,
               jbc_read_callback read, void* read_opaque, jbc_write_callback write, void* write_opaque,
               const jbc_allocator* allocator) {
    return encodeWithThreads(width, height, bits_per_pixel, settings, read, read_opaque, write, write_opaque, allocator, 1);
}

int jbc_encode_alloc(const void* pixels, size_t stride, uint32_t width, uint32_t height, uint32_t bits_per_pixel,
                     const jbc_encode_settings* settings, void** out, size_t* out_size, const jbc_allocator* allocator) {
    return encodeAllocWithThreads(pixels, stride, width, height, bits_per_pixel, settings, out, out_size, allocator, 1);
}

}  // extern "C"
