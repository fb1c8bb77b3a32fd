// Writing a decoded image as PNG through libspng (png_library.h): which PNG holds the
// image's pixels as they are, and the file, written once every row is known (a PNG's
// header comes first and cannot be mended).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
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

// A PNG written as its rows come, in order: the rows go to a thread of its own, which
// compresses and writes them (writePng) while the rows that follow are still being
// made. Rows in flight are held up to a few MiB, whatever the image's height.
class PngStream {
public:
    // Starts the writer. out is written only by it until finish().
    PngStream(OutputTarget& out, const PngLayout& layout, uint32_t width, uint32_t height, uint32_t bits,
              const std::vector<uint8_t>& palette, size_t rowBytes, const Resolution& resolution);
    // Without finish(): the writer stops, the file half written (the caller abandons it).
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;
    // The next row, rowBytes in the layout's form; waits while the writer is behind.
    // Throws the writer's failure.
    void put(const uint8_t* row);
    // Every row was put: waits for the file's end. Throws the writer's failure.
    void finish();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    size_t rowBytes_;
    std::thread worker_;
};
