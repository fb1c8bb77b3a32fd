// Version, result texts, memory and the conversions every part of the library uses.
#include "lib/library.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "abi/result_codes.h"

namespace {

// malloc(0) may return null, which a caller would take for lack of memory; asking for at least one
// byte leaves null to mean failure alone.
void* mallocAlloc(void*, size_t size) { return std::malloc(size != 0 ? size : 1); }
void mallocRelease(void*, void* block) { std::free(block); }

}  // namespace

// The codec's callers inside the library that give no pair get malloc's.
CodecMemory defaultCodecMemory() { return CodecMemory{mallocAlloc, mallocRelease, nullptr}; }

// The pair is taken whole or not at all, since a block must go back through the partner of the
// function that gave it. With either function null, both come from malloc and free and opaque is
// dropped.
CodecMemory codecMemoryOf(const jbc_allocator* allocator) {
    if (!allocator || !allocator->alloc || !allocator->free) return defaultCodecMemory();
    return CodecMemory{allocator->alloc, allocator->free, allocator->opaque};
}

void* allocBytes(const CodecMemory& memory, size_t size) { return memory.alloc(memory.context, size); }
void releaseBytes(const CodecMemory& memory, void* block) {
    if (block) memory.release(memory.context, block);
}

// A code without a case of its own becomes JBC_ERR_DATA, so an unlisted one is never reported as
// success.
int resultOf(int32_t codecResult) {
    switch (codecResult) {
        case FLT_SUCCESS: return JBC_OK;
        case FLT_ERR_NOMEM: return JBC_ERR_NOMEM;
        case FLT_ERR_FORMAT: return JBC_ERR_FORMAT;
        case FLT_ERR_UNSUPPORTED: return JBC_ERR_UNSUPPORTED;
        case FLT_ERR_DATA: return JBC_ERR_DATA;
        case FLT_ABORTED: return JBC_ERR_ABORTED;
        case FLT_ERR_INVALID: return JBC_ERR_ARGUMENT;
        case FLT_ERR_WRITE: return JBC_ERR_CALLBACK;
        default: return JBC_ERR_DATA;
    }
}

int putInfo(const jbc_info& full, jbc_info* info) {
    if (!info) return JBC_ERR_ARGUMENT;
    const size_t size = info->struct_size;
    // The caller sets struct_size beforehand. The least size accepted reaches through width, which
    // also keeps the subtraction in the copy below from going under zero.
    if (size < offsetof(jbc_info, width) + sizeof full.width) return JBC_ERR_ARGUMENT;
    // If full took 64 bytes, a caller's 48-byte struct would be filled up to byte 48, and an
    // 80-byte one would get all 64 and 16 zero bytes.
    const size_t ours = size < sizeof full ? size : sizeof full;
    // The caller's own size stays; the fields after it are ours, those past ours cleared.
    std::memcpy(reinterpret_cast<uint8_t*>(info) + sizeof full.struct_size,
                reinterpret_cast<const uint8_t*>(&full) + sizeof full.struct_size, ours - sizeof full.struct_size);
    if (size > sizeof full) std::memset(reinterpret_cast<uint8_t*>(info) + sizeof full, 0, size - sizeof full);
    return JBC_OK;
}

namespace {

// Sample x of a row of samples of 1, 2 or 4 bytes in the machine's order. The caller's
// rows may lie at any address (any stride), so samples are copied, never loaded whole.
uint32_t sampleAt(const void* samples, uint32_t size, uint32_t x) {
    // Widened before multiplying: in 32 bits, x = 2^30 with 4-byte samples would wrap to 0.
    const uint8_t* at = static_cast<const uint8_t*>(samples) + size_t(x) * size;
    if (size == 1) return *at;
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
void putSample(void* samples, uint32_t size, uint32_t x, uint32_t value) {
    uint8_t* at = static_cast<uint8_t*>(samples) + size_t(x) * size;
    if (size == 1) {
        *at = uint8_t(value);
    } else if (size == 2) {
        // The narrowed copy holds the low 16 bits in either byte order; two bytes copied straight
        // from value would be the high half on a big-endian machine.
        const uint16_t v = uint16_t(value);
        std::memcpy(at, &v, 2);
    } else {
        std::memcpy(at, &value, 4);
    }
}

}  // namespace

// P must be 2 to 32: for one bit jbc_sample_bytes gives 0, so the samples would have no width to
// step by.
void unpackSamples(const uint8_t* packed, uint32_t P, uint32_t width, void* samples) {
    const uint32_t size = jbc_sample_bytes(P);
    // Whole bytes per sample are the packed row itself (16 bits: in the machine's order).
    if (P == 8) {
        std::memcpy(samples, packed, width);
        return;
    }
    if (P == 16) {
        for (uint32_t x = 0; x < width; ++x) putSample(samples, 2, x, uint32_t(packed[2 * x] << 8) | packed[2 * x + 1]);
        return;
    }
    // 64 bits wide, because width * P can pass 2^32.
    uint64_t bitPosition = 0;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < P; ++k, ++bitPosition) {
            // With P = 3 and a first byte of 10110100, samples 0 and 1 are both 101 (5), and
            // sample 2 takes the last 00 and the top bit of the next byte.
            value = (value << 1) | ((packed[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1u);
        }
        putSample(samples, size, x, value);
    }
}

// The inverse of unpackSamples, with the same range for P. Bits of a sample above the lowest P are
// dropped.
void packSamples(const void* samples, uint32_t P, uint32_t width, uint8_t* packed) {
    const uint32_t size = jbc_sample_bytes(P);
    if (P == 8) {
        std::memcpy(packed, samples, width);
        return;
    }
    if (P == 16) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = sampleAt(samples, 2, x);
            packed[2 * x] = uint8_t(v >> 8);
            packed[2 * x + 1] = uint8_t(v);
        }
        return;
    }
    // The loop only sets bits, so the row has to start at zero. The bytes cleared are P one-bit
    // rows, which can be more than the samples fill: width 10 and P = 3 need 30 bits (4 bytes),
    // yet 2 * 3 = 6 are cleared, and packed must have room for them.
    std::memset(packed, 0, jbc_row_bytes(width, 1) * size_t(P));
    uint64_t bitPosition = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t value = sampleAt(samples, size, x);
        // k runs from P - 1 down to 0, top bit first: a first sample of 5 with P = 3 sets 0x80 and
        // 0x20.
        for (uint32_t k = P; k-- > 0; ++bitPosition) {
            if ((value >> k) & 1u) packed[bitPosition >> 3] |= uint8_t(0x80u >> (bitPosition & 7));
        }
    }
}

extern "C" {

unsigned jbc_version_number(void) { return JBC_VERSION_NUMBER; }
const char* jbc_version_string(void) { return JBC_VERSION_STRING; }

const char* jbc_error_text(int result) {
    switch (result) {
        case JBC_OK: return "success";
        case JBC_DONE: return "the image is complete";
        case JBC_ERR_NOMEM: return "out of memory";
        case JBC_ERR_ARGUMENT: return "an argument or setting is missing or out of range";
        case JBC_ERR_FORMAT: return "not a JBIG stream (the header breaks the format's rules)";
        case JBC_ERR_UNSUPPORTED:
            return "a JBIG stream this library cannot decode (deterministic prediction in layers, a lowest "
                   "layer above 0, more than 32 bits per pixel, or a progressive stream beyond 65535 pixels or rows)";
        case JBC_ERR_DATA: return "damaged coded data or marker segments";
        case JBC_ERR_TRUNCATED: return "the stream ends inside a stripe, before the image is complete";
        case JBC_ERR_STRIPE_END: return "the stream ends after a complete stripe, before the image is complete";
        case JBC_ERR_ABORTED: return "the stream ends with an ABORT marker";
        case JBC_ERR_LIMIT: return "the image is larger than the limits set";
        case JBC_ERR_BUFFER: return "the buffer is too small for the image";
        case JBC_ERR_STATE: return "a call out of order";
        case JBC_ERR_CALLBACK: return "a callback asked to stop";
        case JBC_ERR_HEIGHT: return "the height is not known before the end of the stream";
        default: return "unknown result code";
    }
}

// Goes straight to free, not through a caller's jbc_allocator, so it suits only blocks that came
// from malloc.
void jbc_free(void* block) { std::free(block); }

uint32_t jbc_sample_bytes(uint32_t bits_per_pixel) {
    if (bits_per_pixel <= 1) return 0;
    if (bits_per_pixel <= 8) return 1;
    if (bits_per_pixel <= 16) return 2;
    return 4;
}

size_t jbc_row_bytes(uint32_t width, uint32_t bits_per_pixel) {
    if (bits_per_pixel == 0 || bits_per_pixel > 32) return 0;
    const uint32_t size = jbc_sample_bytes(bits_per_pixel);
    // Ten pixels take (10 + 7) / 8 = 2 bytes at one bit each and 20 bytes at 12 bits each. The sum
    // and product are 64-bit, so the largest width does not wrap.
    const uint64_t bytes = size == 0 ? (uint64_t(width) + 7) / 8 : uint64_t(width) * size;
    // Can hold only where size_t is narrower than 64 bits. A width of 0 also gives 0, so 0 alone
    // does not tell an error from an empty row.
    if (bytes > SIZE_MAX) return 0;
    return size_t(bytes);
}

}  // extern "C"
