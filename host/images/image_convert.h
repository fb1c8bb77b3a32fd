// Between Netpbm images and the host's bitmaps, i.e. what a person's file means
// in pixel values and palettes, and back.
//
// Encoding: PBM becomes 1 bit per pixel (value 1 black, palette white then black).
// PGM with maxval M gets the fewest bits of 1..8, 12, 16 that hold M; up to 8 bits
// the values are kept and the palette is a gray ramp from 0 to M, above 8 bits the
// samples are scaled to the full range when M is not 2^P - 1. PPM becomes 24 bits
// per pixel (red, green, blue bytes), samples scaled to 0..255 when maxval is not 255.
//
// Decoding: 1 bit per pixel becomes PBM, black where the palette entry is dark
// (by the save's own rule, format/palette.h);
// gray palettes become PGM (the pixel values themselves when the palette is a
// ramp 0..M, otherwise the palette's gray levels); colour palettes and 24 or 32
// bits per pixel become PPM; 12 and 16 bits become PGM with maxval 2^P - 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/images/host_bitmap.h"
#include "host/images/netpbm.h"

// What a bitmap's pixel values mean for an image file: one-bit black and white, gray
// values (with their maxval), gray levels of a palette, colours of a palette, or direct
// RGB (24 bits; 32 bits: RGB then a fourth byte).
enum class Kind { Bitmap, GrayValues, GrayLevels, Colour, Direct };
struct Plan {
    Kind kind;
    uint32_t maxval;
    // GrayValues from a ramp below 2^P - 1: a value above maxval makes it GrayLevels, 255.
    bool checkAbove = false;
};
Plan planPixels(uint32_t bitsPerPixel, const std::vector<uint8_t>& palette);
// Whether a packed row holds a value above maxval.
bool rowExceeds(const uint8_t* row, uint32_t width, uint32_t bits, uint32_t maxval);
// The palette entry of a value (black past the end of the palette).
const uint8_t* paletteEntry(const std::vector<uint8_t>& palette, uint32_t bits, uint32_t value);

// Bits per pixel for a PGM of this maxval: 1..8, 12 or 16.
uint32_t bitsForMaxval(uint32_t maxval);
// What a read image's palette becomes: for the bitmap's depth up to 8 bits, the gray
// ramp 0..maxval (entries above maxval white; none above 8 bits); for one bit, white
// then black.
void setGrayRamp(HostBitmap& bitmap, uint32_t maxval);
void setWhiteBlack(HostBitmap& bitmap);
// A sample of 0..from as 0..to, rounded to the nearest (inline: it runs per sample).
inline uint32_t scaleSample(uint32_t value, uint32_t from, uint32_t to) {
    return uint32_t((uint64_t(value) * to + from / 2) / from);
}

bool bitmapFromNetpbm(const NetpbmImage& image, HostBitmap& bitmap, std::string* error);
// Samples of the Netpbm image the bitmap becomes; at most NETPBM_MAX_SAMPLES can be made.
uint64_t netpbmSampleCount(const HostBitmap& bitmap);
NetpbmImage netpbmFromBitmap(const HostBitmap& bitmap);
// The kind of Netpbm file the bitmap becomes: "PBM", "PGM" or "PPM".
const char* netpbmKindFor(const HostBitmap& bitmap);
