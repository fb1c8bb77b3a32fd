// The host's side of the four filter requests: it fills the request records,
// owns the bitmaps and the callbacks, and releases the palettes the kernel made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/codec/filter_module.h"
#include "host/images/host_bitmap.h"
#include "host/codec/jbig_codec.h"

// What the information request tells the commands.
struct ImageInfo {
    uint32_t width = 0;  // of the layer that fits the requested size
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    std::string formatName;
};

// Result of a request: the module's code, or FLT_ERR_OPEN with `detail` saying why
// the host could not open the file for the information request.
struct CallResult {
    int32_t code = FLT_SUCCESS;
    std::string detail;
    // A save that could not create or write its file: the operating system's reason
    // (errno as the kernel's failed call left it), or 0.
    int osError = 0;
    bool ok() const { return code == FLT_SUCCESS; }
};

// fltInfo on the file opened by the host (the kernel's role).
CallResult requestInfo(const FilterModule& module, const std::string& path, uint32_t requestedWidth,
                       uint32_t requestedHeight, ImageInfo& info);

// fltEnumDimensions: the layer sizes, smallest first.
CallResult requestLayers(const FilterModule& module, const std::string& path, std::vector<DimensionEntry>& layers);

struct LoadOptions {
    int32_t requestedPasses = 0;
    // The file's layer sizes (smallest first), to tell which layer each intermediate pass shows.
    const std::vector<DimensionEntry>* layers = nullptr;
    std::vector<PassImage>* passes = nullptr;  // where intermediate passes go; null: dropped
    // Rows of the final pass go here instead of into the bitmap's pixels: the row
    // (packed, the bitmap's bits per pixel), its number, the module's flags, and the
    // bitmap (whose palette the module has made by then).
    std::function<void(const uint8_t* row, uint32_t y, uint32_t flags, HostBitmap& bitmap)> finalRow;
};

// fltLoad into `bitmap`, already sized (width, height, bits per pixel; its pixels only
// when no finalRow is given). Afterwards bitmap.palette holds the entries of the palette
// the module made (empty when it made none) and rowArrived tells which rows came.
CallResult requestLoad(const FilterModule& module, const std::string& path, HostBitmap& bitmap,
                       const LoadOptions& options);

// The entries of the palette the module has made for the bitmap during a load (empty: none).
std::vector<uint8_t> paletteDuringLoad(const HostBitmap& bitmap);

// fltSave of `bitmap` (pixels and, for up to 8 bits per pixel, bitmap.palette).
// layers 0 saves one layer at full size; otherwise width/height are the requested size.
CallResult requestSave(const FilterModule& module, const std::string& path, HostBitmap& bitmap, uint32_t layers,
                       uint32_t requestedWidth, uint32_t requestedHeight);
