// Services of the stand-in kernel that a host uses and the module never does:
// reading and releasing the palettes that the kernel made for a bitmap.
#pragma once

#include <cstdint>

#include "kernel/kernel_bitmap.h"

// The palette's 4-byte entries (three colour bytes, then a fourth byte) and their count.
KRN_API const uint8_t* krnPaletteEntries(const KernelPalette* palette, uint32_t* count);
KRN_API void krnDestroyPalette(KernelPalette* palette);
