// Writing a decoded image as PNG through libspng (png_library.h): which PNG holds the
// image's pixels as they are, and the file, written once every row is known (a PNG's
// header comes first and cannot be mended).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/files/output_target.h"
#include "host/images/image_convert.h"
#include "host/images/resolution.h"

struct PngLayout {
    int colourType = 0;     // 0 gray, 2 RGB, 3 palette
    uint32_t rowBits = 0;   // packed pixels: bits per pixel; 0 for samples of whole bytes
    uint32_t maxval = 255;  // byte samples: 255 or 65535 (two bytes); 1 for one-bit gray
};

// One-bit images as one-bit gray; colour palettes as a palette (3, 5, 6 and 7 bits in
// whole bytes); direct colour as 8-bit RGB; gray values at the gray depth that holds
// them as they are, else scaled to 8 or 16 bits.
PngLayout pngLayoutFor(const Plan& plan, uint32_t bits);

// Writes width x height rows to out, row(y) giving each in the layout's form (rowBytes
// long); a palette layout takes the 2^bits entries of palette; a known resolution goes
// in a pHYs chunk. Throws Failure naming out when libspng cannot be loaded or refuses.
void writePng(OutputTarget& out, const PngLayout& layout, uint32_t width, uint32_t height, uint32_t bits,
              const std::vector<uint8_t>& palette, size_t rowBytes,
              const std::function<const uint8_t*(uint32_t y)>& row, const Resolution& resolution = {});
