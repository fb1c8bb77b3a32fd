// The independent fixtures' decoder as a command for the install test: a one-bit JBIG
// file to a raw PBM of its full size on standard output (1 = black).
//   reference_pbm FILE.jbg > FILE.pbm
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/reference/reference_decoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reference_pbm FILE.jbg > FILE.pbm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReferenceOptions options;
    options.skipPaletteSegment = false;
    const ReferenceResult result = referenceDecode(file, options);
    if (!result.ok || result.aborted || result.planes != 1 || result.layers.empty()) {
        std::fprintf(stderr, "reference_pbm: %s: %s\n", argv[1], result.ok ? "not a one-bit image" : result.error.c_str());
        return 1;
    }
    const Image& image = result.layers.back();
    std::printf("P4\n%u %u\n", unsigned(image.width), unsigned(image.height));
    std::vector<uint8_t> row((image.width + 7) / 8);
    for (uint32_t y = 0; y < image.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < image.width; ++x)
            if (image.at(x, y)) row[x / 8] |= uint8_t(0x80u >> (x % 8));
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
