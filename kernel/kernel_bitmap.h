// The kernel's services on bitmaps and palettes. They take the host records, so
// only filter/, kernel/ and host/ include this.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "kernel/kernel.h"

// Palettes: entries are 4 bytes each (three colour bytes, then a fourth byte).
KRN_API KernelPalette* krnCreatePalette(const uint8_t* entries, uint32_t count);
KRN_API KernelPalette* krnCreateGrayPalette(uint32_t bitsPerPixel);  // 2 to 8

KRN_API int32_t krnPrepareBitmap(uint32_t reserved, BitmapDescriptor* bitmap, uint32_t flags);
