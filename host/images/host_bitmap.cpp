/*
 * Sizes a bitmap's pixel store and reads or writes single pixels in its packed rows, highest bit
 * first. reset must succeed before the pixel calls, since it sets the depth and row size they rely
 * on; coordinates are not checked against the bitmap.
 */
#include "host/images/host_bitmap.h"

uint32_t packedRowBytes(uint32_t width, uint32_t bitsPerPixel) {
    return uint32_t((uint64_t(width) * bitsPerPixel + 7) / 8);
}

uint32_t packedPixel(const uint8_t* row, uint32_t x, uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 8: return row[x];
        case 16: return uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
        case 24: return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
        case 32:
            return uint32_t(row[4 * x]) << 24 | uint32_t(row[4 * x + 1]) << 16 | uint32_t(row[4 * x + 2]) << 8 |
                   row[4 * x + 3];
        default: break;
    }
    // Other depths are gathered bit by bit: at 12 bits, pixel 1 starts at bit 12, the low half of
    // byte 1.
    uint64_t bit = uint64_t(x) * bitsPerPixel;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bitsPerPixel; ++i, ++bit) value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
    return value;
}

void setPackedPixel(uint8_t* row, uint32_t x, uint32_t bitsPerPixel, uint32_t value) {
    uint64_t bit = uint64_t(x) * bitsPerPixel;
    for (uint32_t i = bitsPerPixel; i-- > 0; ++bit) {
        const uint8_t mask = uint8_t(0x80 >> (bit & 7));
        // Zero bits are cleared too, so a pixel can be overwritten in a row that is already
        // filled.
        if ((value >> i) & 1)
            row[bit >> 3] |= mask;
        else
            row[bit >> 3] &= uint8_t(~mask);
    }
}

bool HostBitmap::reset(uint32_t width, uint32_t height, uint32_t bits, bool withPixels) {
    const uint64_t bytes = (uint64_t(width) * bits + 7) / 8 * height;
    // Tested before the first field changes, so a refused size leaves the bitmap as it was.
    if ((withPixels && bytes > HOST_BITMAP_MAX_BYTES) || bits == 0 || bits > 32) return false;
    // The resolution and the row callback are not touched by a reset.
    descriptor = BitmapFrame{};
    descriptor.width = width;
    descriptor.height = height;
    bitsPerPixel = bits;
    rowBytes = packedRowBytes(width, bits);
    pixels.clear();
    pixels.shrink_to_fit();
    if (withPixels) pixels.assign(size_t(rowBytes) * height, 0);
    palette.clear();
    rowArrived.assign(height, 0);
    rowsArrived = 0;
    begins = ends = rowsRequested = 0;
    callbackFault = false;
    return true;
}

uint32_t HostBitmap::pixel(uint32_t x, uint32_t y) const { return packedPixel(row(y), x, bitsPerPixel); }

void HostBitmap::setPixel(uint32_t x, uint32_t y, uint32_t value) { setPackedPixel(row(y), x, bitsPerPixel, value); }
