// Files and images for the library's tests: the fixtures and their expected images,
// read with nothing but the C library's own types.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/jbigcodec.h"

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path);
std::string fixturePath(const std::string& name);

// A PBM (P4) or PGM (P5) as the library hands images out: packed rows for PBM,
// samples of jbc_sample_bytes(P) in the machine's order for PGM.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 1;
    Bytes pixels;
};
Image readNetpbm(const std::string& path);

// Every fixture: its name and, for files of several layers, the layer images it has.
struct Fixture {
    std::string name;
    std::string expected;  // file name of the full-size image
    std::vector<std::string> layers;  // NAME.L<d>.pbm|pgm for d = 0, 1, ...
};
std::vector<Fixture> fixtures();

// Settings by name: (JBC_ENC_* or JBC_DEC_*, value) pairs set in order.
using Params = std::vector<std::pair<int, int64_t>>;

// An info record of this build's size.
jbc_info sizedInfo();

// The image encoded by an encoder context with the settings, all rows pushed at once
// into its own block (empty on failure, with result set when given).
Bytes encodeWhole(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t bits, const Params& settings = {},
                  int* result = nullptr);

// The stream decoded by the streaming decoder, fed in blocks of the given sizes (cycled).
struct Streamed {
    int result = JBC_OK;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rows = 0;
    Bytes pixels;
};
Streamed decodeStreamed(const Bytes& stream, const std::vector<size_t>& blocks, uint32_t layer = JBC_LAYER_FULL,
                        const Params& settings = {});
