// The host's bitmap: the kernel's BitmapDescriptor at offset 0, followed by the
// host's own fields and its pixel rows. The module only ever sees the descriptor;
// the row callbacks get back to the whole record from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "host/images/resolution.h"

#ifdef JBIGTOOL_WITH_MODULE
#include "abi/host_records.h"
using BitmapFrame = BitmapDescriptor;

// The record behind saveBegin's lineInfo: bytes per delivered row at byte 20.
struct LineInfoRecord {
    uint8_t kernel0[FLT_LINEINFO_ROW_BYTES];
    uint32_t rowBytes;
};
static_assert(offsetof(LineInfoRecord, rowBytes) == FLT_LINEINFO_ROW_BYTES);

// The record behind saveBegin's paletteInfo: 4-byte entries from byte 8.
struct PaletteInfoRecord {
    uint8_t kernel0[FLT_PALETTEINFO_ENTRIES];
    uint8_t entries[256 * 4];
};
static_assert(offsetof(PaletteInfoRecord, entries) == FLT_PALETTEINFO_ENTRIES);
#else
// Without the module (the 64-bit build) only the size of the kernel's descriptor is kept.
struct BitmapFrame {
    uint32_t width = 0, height = 0;
};
#endif

struct HostBitmap {
    BitmapFrame descriptor{};  // first: the module's callbacks receive its address

    uint32_t bitsPerPixel = 0;
    uint32_t rowBytes = 0;          // ceil(width * bitsPerPixel / 8): one packed row
    std::vector<uint8_t> pixels;    // height rows of rowBytes, P bits per pixel, MSB first
    // The palette: 4 bytes per entry (three colour bytes, then a fourth byte). For a save,
    // what saveBegin hands out; after a load, the entries of the palette the module made.
    std::vector<uint8_t> palette;
    Resolution resolution;  // as the image file said (PNG's pHYs, TIFF's tags); not known for Netpbm

    // Load bookkeeping: which rows of the final picture arrived.
    std::vector<uint8_t> rowArrived;
    uint32_t rowsArrived = 0;

    // Save bookkeeping: the records saveBegin hands out, and call counts that show
    // whether the module kept the begin/end pairing.
#ifdef JBIGTOOL_WITH_MODULE
    LineInfoRecord lineInfo{};
    PaletteInfoRecord paletteInfo{};
#endif
    std::vector<uint8_t> lineBuffer;
    uint32_t begins = 0;
    uint32_t ends = 0;
    uint32_t rowsRequested = 0;
    bool callbackFault = false;  // the module called a callback with arguments that do not fit
    // Told of every row the module asks for (a progress line), when set.
    void (*rowRequested)(void* context, uint32_t y) = nullptr;
    void* rowRequestedContext = nullptr;

    // Sizes the bitmap and clears its pixels; false when the pixels would not fit in memory.
    // Without withPixels only the sizes are set (rows go elsewhere as they arrive).
    bool reset(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool withPixels = true);
    uint32_t width() const { return descriptor.width; }
    uint32_t height() const { return descriptor.height; }
    uint8_t* row(uint32_t y) { return pixels.data() + size_t(y) * rowBytes; }
    const uint8_t* row(uint32_t y) const { return pixels.data() + size_t(y) * rowBytes; }
    uint32_t pixel(uint32_t x, uint32_t y) const;
    void setPixel(uint32_t x, uint32_t y, uint32_t value);
};
static_assert(std::is_standard_layout_v<HostBitmap>, "the descriptor must be reachable as the record's address");

#ifdef JBIGTOOL_WITH_MODULE
inline HostBitmap* hostBitmapOf(BitmapDescriptor* descriptor) { return reinterpret_cast<HostBitmap*>(descriptor); }
#endif

// The palette of a one-bit page as the module writes one: entry 0 white, entry 1 black.
inline constexpr uint8_t WHITE_BLACK[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};

// The largest pixel store the host allocates (it runs as a 32-bit process).
inline constexpr uint64_t HOST_BITMAP_MAX_BYTES = uint64_t(1) << 30;

// Bytes of one packed row of `width` pixels of `bitsPerPixel` bits.
uint32_t packedRowBytes(uint32_t width, uint32_t bitsPerPixel);
// Pixel x of a packed row.
uint32_t packedPixel(const uint8_t* row, uint32_t x, uint32_t bitsPerPixel);
void setPackedPixel(uint8_t* row, uint32_t x, uint32_t bitsPerPixel, uint32_t value);
