#include <cstring>

#include "encoder/encode_image.h"
#include "format/limits.h"

namespace {

// Eight pixels of eight bits (byte i = pixel i) to eight plane bytes: plane k gets
// bit k of pixel i at bit 7 - i.
inline void transposeBytes(const uint8_t* pixels, uint8_t* const* planes, uint32_t offset) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(pixels[i]) << (8 * (7 - i));
    // Transpose the 8x8 bit matrix (row i = pixel i, most significant row first).
    uint64_t t;
    t = (v ^ (v >> 7)) & 0x00AA00AA00AA00AAull;
    v ^= t ^ (t << 7);
    t = (v ^ (v >> 14)) & 0x0000CCCC0000CCCCull;
    v ^= t ^ (t << 14);
    t = (v ^ (v >> 28)) & 0x00000000F0F0F0F0ull;
    v ^= t ^ (t << 28);
    // Row r of the transpose holds bit 7 - r of every pixel.
    for (int r = 0; r < 8; ++r) planes[7 - r][offset] = uint8_t(v >> (8 * (7 - r)));
}

}  // namespace

int32_t splitPlanes(uint32_t P, const uint8_t* source, uint32_t sourceRowLength, uint8_t* const* planes,
                    uint32_t planeRowLength, uint32_t rows) {
    if (!source || !planes || P > MAX_PIXEL_BITS) return FLT_ERR_INVALID;
    for (uint32_t k = 0; k < P; ++k)
        if (!planes[k]) return FLT_ERR_INVALID;
    if (P == 0) return FLT_SUCCESS;

    const uint64_t sourceBits = uint64_t(sourceRowLength) * 8;
    uint64_t pixels = sourceBits / P;
    if (pixels > uint64_t(planeRowLength) * 8) pixels = uint64_t(planeRowLength) * 8;

    uint8_t* rowPlanes[32];
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* src = source + size_t(r) * sourceRowLength;
        for (uint32_t k = 0; k < P; ++k) {
            rowPlanes[k] = planes[k] + size_t(r) * planeRowLength;
            std::memset(rowPlanes[k], 0, planeRowLength);
        }
        uint32_t x = 0;
        if (P == 8) {
            for (; x + 8 <= pixels; x += 8) transposeBytes(src + x, rowPlanes, x >> 3);
        }
        uint64_t bit = uint64_t(x) * P;
        for (; x < pixels; ++x) {
            const uint8_t mask = uint8_t(0x80u >> (x & 7));
            for (uint32_t k = P; k-- > 0; ++bit) {
                if ((src[bit >> 3] >> (7 - (bit & 7))) & 1) rowPlanes[k][x >> 3] |= mask;
            }
        }
    }
    return FLT_SUCCESS;
}
