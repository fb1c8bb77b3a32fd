// The reference decoder as a command for the Python tests: decodes a JBIG stream of
// one plane and writes its full-size layer as a raw PBM (1 = black).
//   reference_decode_tool IN.jbg OUT.pbm
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/reference/reference_decoder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reference_decode_tool IN.jbg OUT.pbm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ReferenceResult result = referenceDecode(file);
    if (!result.ok || result.planes != 1 || result.layers.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], result.ok ? "not one plane" : result.error.c_str());
        return 1;
    }
    const Image& image = result.layers.back();
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fprintf(out, "P4\n%u %u\n", image.width, image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        const Bytes row = packRow(image, y);
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
