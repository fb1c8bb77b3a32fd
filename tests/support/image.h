// The images that tests build, compare and hand to the module: one value of P bits per
// pixel, row by row; rows packed the kernel's way; images read from Netpbm files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t P = 1;                // bits per pixel
    std::vector<uint32_t> pixels;  // row by row, values 0..2^P - 1

    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    uint32_t& at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

Image blankImage(uint32_t width, uint32_t height, uint32_t P, uint32_t value = 0);
// Pixels from a small seeded generator, each bit set with probability `density`.
Image randomImage(uint32_t width, uint32_t height, uint32_t P, uint32_t seed, double density = 0.5);
// A text-like page: runs of strokes on white, lines of "glyphs" with gaps between them.
Image textLikeImage(uint32_t width, uint32_t height, uint32_t seed);
// Rows of period 8 (11110000 shifted by one more pixel on every row), row 9 a repeat of
// row 8, which makes it a typical line. For the adaptive pixel of the lowest layer,
// offset 8 always agrees, offset 4 never and the default position (x + 2, y - 1) a
// quarter of the time, so every condition of a move holds once enough pixels are
// counted: with 266 pixels a line, the encoder moves it to offset 8 at line 9.
Image periodicImage(uint32_t width, uint32_t height);

// Row y packed the kernel's way: P bits per pixel, most significant bit first.
Bytes packRow(const Image& image, uint32_t y);
// The pixel values of a packed row of width pixels of P bits.
std::vector<uint32_t> unpackRow(const uint8_t* row, uint32_t width, uint32_t P);

// A Netpbm file (PBM: value 1 = black; PGM: value = sample) as an image; P is the
// smallest depth that holds maxval. Throws std::runtime_error when it cannot be read.
Image readNetpbmImage(const std::string& path);

// The image of plane p as a one-bit image.
Image planeOf(const Image& image, uint32_t p);
// Every value v replaced by 2^P - 1 - v.
Image complementOf(const Image& image);
// Where two images differ first, for messages ("same" when they do not).
std::string firstDifference(const Image& a, const Image& b);
