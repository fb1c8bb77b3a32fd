// Reading images to encode, straight into the host's packed bitmap a row at a time:
// PBM, PGM and PPM (raw and plain), PAM (P7: BLACKANDWHITE, GRAYSCALE, RGB) and,
// where the tool is built with libspng, PNG.
//
// What each becomes: PBM, PAM BLACKANDWHITE and one-bit gray PNG become 1 bit per
// pixel (value 1 black, palette white then black). Gray with maxval M gets the fewest
// bits of 1..8, 12, 16 that hold M: up to 8 bits the values are kept and the palette is
// a gray ramp from 0 to M; above 8 bits the samples are scaled to the full range when
// M is not 2^P - 1. RGB becomes 24 bits per pixel, samples scaled to 0..255 when maxval
// is below 255. A palette PNG keeps its indices and its colours. What cannot be kept
// (16-bit colour, an alpha channel or transparency) is refused, or with `lossy`
// converted: colour to 8 bits a sample, alpha dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/images/host_bitmap.h"
#include "host/files/input_source.h"

inline constexpr bool PNG_SUPPORTED =
#ifdef JBIGTOOL_HAVE_PNG
    true;
#else
    false;
#endif

struct ReadOptions {
    bool lossy = false;
    // The image is to become one bit per pixel: 16-bit colour may be read as 8 bits a sample.
    bool toOneBit = false;
};

// Reads the next image of the input into bitmap. Returns false at the end of the
// input (only whitespace left), and after an image where what is left starts no image
// (see skipTrailingBytes); throws Failure naming the input for anything else, a start
// of the input that is no image too.
bool readImage(ByteInput& input, HostBitmap& bitmap, const ReadOptions& options);
// Skips the next image; false where readImage gives false.
bool skipImage(ByteInput& input);
// Whether another image follows (after whitespace): the next bytes start a PBM, PGM,
// PPM, PAM or PNG.
bool moreImages(ByteInput& input);
// What is left of the input after its last image: skipped to the end. Its size, and
// its first bytes (up to 8) in `first`.
uint64_t skipTrailingBytes(ByteInput& input, std::vector<uint8_t>& first);
