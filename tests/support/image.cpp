/*
 * Makes images from sizes and seeds, turns their rows into packed bytes and back, and compares
 * images. The generated images and extracted planes start from blankImage, which fixes the pixel
 * count that at() relies on. The same arguments give the same pixels on every run, since the draws
 * come from a local generator in a fixed order. packRow and unpackRow share one bit order, so a
 * row survives the round trip.
 */
#include "tests/support/image.h"

#include <sstream>
#include <stdexcept>

#include "host/images/netpbm.h"

namespace {

// A small deterministic generator (xorshift), so images do not depend on the library.
struct Generator {
    uint32_t state;
    // Xorshift maps zero to zero forever, so a seed that scrambles to zero starts from 1 instead.
    explicit Generator(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {
        if (!state) state = 1;
    }
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // next() is at most 2^32 - 1, so the result stays below 1: a density of 1 sets every bit and 0
    // sets none.
    double unit() { return double(next()) / 4294967296.0; }
};

}  // namespace

Image blankImage(uint32_t width, uint32_t height, uint32_t P, uint32_t value) {
    Image image;
    image.width = width;
    image.height = height;
    image.P = P;
    image.pixels.assign(size_t(width) * height, value);
    return image;
}

Image randomImage(uint32_t width, uint32_t height, uint32_t P, uint32_t seed, double density) {
    Image image = blankImage(width, height, P);
    Generator g(seed);
    for (uint32_t& v : image.pixels) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < P; ++b)
            if (g.unit() < density) value |= uint32_t(1) << b;
        v = value;
    }
    return image;
}

Image textLikeImage(uint32_t width, uint32_t height, uint32_t seed) {
    Image image = blankImage(width, height, 1);
    Generator g(seed);
    const uint32_t lineHeight = 14;
    for (uint32_t top = 4; top + lineHeight < height; top += lineHeight + 6) {
        uint32_t x = 6 + g.next() % 5;
        while (x + 10 < width) {
            const uint32_t glyph = 4 + g.next() % 6;
            const uint32_t pattern = g.next();
            for (uint32_t dy = 0; dy < lineHeight - 4; ++dy)
                for (uint32_t dx = 0; dx < glyph && x + dx < width; ++dx) {
                    const uint32_t bit = (dx * 3 + dy * 5) % 32;
                    // A set pattern bit is enough on the glyph's left, right and top edges;
                    // inside, bit dy + 1 must be set too. At dx 2, dy 3 those are bits 21 and 4.
                    if ((pattern >> bit) & 1 && (dx == 0 || dy == 0 || dx + 1 == glyph || (pattern >> dy) & 2))
                        image.at(x + dx, top + dy) = 1;
                }
            x += glyph + 2 + (g.next() % 7 == 0 ? 8 : 0);
        }
    }
    return image;
}

Image periodicImage(uint32_t width, uint32_t height) {
    Image image = blankImage(width, height, 1);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t shift = y == 9 ? 8 : y;
        // Adding 64 keeps the remainder, and a larger shift wraps by 2^32, also a multiple of 8.
        // On row 3, x = 3 gives 64 % 8 = 0, a 1, and x = 2 gives 7, a 0.
        for (uint32_t x = 0; x < width; ++x) image.at(x, y) = ((x + 8 * 8 - shift) % 8) < 4 ? 1 : 0;
    }
    return image;
}

Bytes packRow(const Image& image, uint32_t y) {
    const uint64_t bits = uint64_t(image.width) * image.P;
    Bytes row(size_t((bits + 7) / 8), 0);
    uint64_t at = 0;
    for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t v = image.at(x, y);
        // Values 1, 2, 3 at P = 2 become the bits 01 10 11, the byte 0x6C; padding bits stay 0.
        for (uint32_t b = image.P; b-- > 0; ++at)
            if ((v >> b) & 1) row[at >> 3] |= uint8_t(0x80u >> (at & 7));
    }
    return row;
}

std::vector<uint32_t> unpackRow(const uint8_t* row, uint32_t width, uint32_t P) {
    std::vector<uint32_t> values(width, 0);
    size_t bit = 0;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t value = 0;
        for (uint32_t j = 0; j < P; ++j, ++bit) value = (value << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
        values[x] = value;
    }
    return values;
}

Image readNetpbmImage(const std::string& path) {
    NetpbmImage pnm;
    std::string error;
    if (!readNetpbmFile(path, pnm, &error)) throw std::runtime_error(path + ": " + error);
    if (pnm.channels != 1) throw std::runtime_error(path + ": not one channel");
    Image image;
    image.width = pnm.width;
    image.height = pnm.height;
    // A maxval of 100 gives 7, as 63 is too small and 127 is enough; 0 and 1 both give 1.
    uint32_t P = 1;
    while (P < 32 && (uint64_t(1) << P) - 1 < pnm.maxval) ++P;
    image.P = P;
    image.pixels.assign(pnm.samples.begin(), pnm.samples.end());
    return image;
}

Image planeOf(const Image& image, uint32_t p) {
    Image plane = blankImage(image.width, image.height, 1);
    for (size_t i = 0; i < image.pixels.size(); ++i) plane.pixels[i] = (image.pixels[i] >> p) & 1;
    return plane;
}

Image complementOf(const Image& image) {
    Image out = image;
    // Shifting a 32-bit value by 32 is undefined, so that depth gets its mask directly.
    const uint32_t mask = image.P >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << image.P) - 1;
    for (uint32_t& v : out.pixels) v = mask - v;
    return out;
}

// Sizes are compared first because at() indexes by each image's own width. P is not compared,
// unlike in operator==.
std::string firstDifference(const Image& a, const Image& b) {
    std::ostringstream out;
    if (a.width != b.width || a.height != b.height) {
        out << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
        return out.str();
    }
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                out << "pixel (" << x << ", " << y << "): " << a.at(x, y) << " vs " << b.at(x, y);
                return out.str();
            }
    return "same";
}
