// One bit per pixel for images that are black and white in a deeper form (a page as
// 8-bit RGB or gray, a palette of black and white), and, when asked, for any gray or
// colour image at a threshold. The one-bit form is the one a PBM reads as: value 1
// black, the palette white then black, so that both give the same JBIG file.
#pragma once

#include <cstdint>

#include "host/images/host_bitmap.h"

// The threshold --mono stands for, on the 8-bit scale.
inline constexpr uint32_t MONO_THRESHOLD = 128;

// When every pixel is pure black or pure white (by its palette entry up to 8 bits per
// pixel, by its value above), makes the bitmap one bit per pixel in the PBM form and
// returns true; otherwise leaves it as it was. A bitmap already in that form counts.
bool reduceBlackAndWhite(HostBitmap& bitmap);

// Makes the bitmap one bit per pixel in the PBM form: black where the pixel's gray
// level, on the 8-bit scale, is below `threshold` (0 to 255; 0 gives white only).
// Colours count by their luma, (299 R + 587 G + 114 B) / 1000.
void applyThreshold(HostBitmap& bitmap, uint32_t threshold);
