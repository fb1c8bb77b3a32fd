#include "host/images/black_and_white.h"

#include <utility>
#include <vector>

#include "host/images/image_convert.h"
#include "host/images/packed_rows.h"

namespace {

enum : uint8_t { WHITE = 0, BLACK = 1, OTHER = 2 };

// What a pixel becomes: black, white or neither (pure black and pure white only), or
// black below a threshold and white from it on.
struct Rule {
    bool threshold = false;
    uint32_t level = 0;  // 0..255

    uint8_t ofColour(uint32_t r, uint32_t g, uint32_t b) const {
        if (threshold) return 299 * r + 587 * g + 114 * b < 1000 * level ? BLACK : WHITE;
        if (r == 0 && g == 0 && b == 0) return BLACK;
        if (r == 255 && g == 255 && b == 255) return WHITE;
        return OTHER;
    }
    // A gray value from 0 (black) to full (white).
    uint8_t ofLevel(uint32_t v, uint32_t full) const {
        // Exact on the 8-bit scale: v * 255 / full < level, without rounding.
        if (threshold) return uint64_t(v) * 255 < uint64_t(level) * full ? BLACK : WHITE;
        return v == 0 ? BLACK : v == full ? WHITE : OTHER;
    }
};

// The class of every pixel value of a bitmap of up to 16 bits per pixel: by the palette
// entry where there is a palette, else as gray values (one bit: 1 is black).
std::vector<uint8_t> classesOf(const HostBitmap& bitmap, const Rule& rule) {
    const uint32_t bits = bitmap.bitsPerPixel;
    const uint32_t full = (1u << bits) - 1;
    std::vector<uint8_t> classes(size_t(full) + 1);
    for (uint32_t v = 0; v <= full; ++v) {
        if (bits <= 8 && !bitmap.palette.empty()) {
            const uint8_t* e = paletteEntry(bitmap.palette, bits, v);
            classes[v] = rule.ofColour(e[0], e[1], e[2]);
        } else if (bits == 1) {
            classes[v] = v == 1 ? BLACK : WHITE;
        } else {
            classes[v] = rule.ofLevel(v, full);
        }
    }
    return classes;
}

// The one-bit form of `in` into `out` (sized, zeroed) when given; false at the first
// pixel that is neither black nor white.
bool oneBit(const HostBitmap& in, const Rule& rule, HostBitmap* out) {
    const uint32_t bits = in.bitsPerPixel;
    const std::vector<uint8_t> classes = bits <= 16 ? classesOf(in, rule) : std::vector<uint8_t>{};
    for (uint32_t y = 0; y < in.height(); ++y) {
        PackedRowReader pixels(in.row(y), bits);
        uint8_t* row = out ? out->row(y) : nullptr;
        for (uint32_t x = 0; x < in.width(); ++x) {
            const uint32_t v = pixels.next();
            uint8_t c;
            if (!classes.empty()) {
                c = classes[v];
            } else {
                const uint32_t rgb = bits == 32 ? v >> 8 : v;  // 32 bits: RGB, then a fourth byte
                c = rule.ofColour(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
            }
            if (c == OTHER) return false;
            if (c == BLACK && row) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return true;
}

void makeOneBit(HostBitmap& bitmap, const Rule& rule) {
    HostBitmap out;
    // An eighth of the pixels' bits at most: it fits where the bitmap did.
    out.reset(bitmap.width(), bitmap.height(), 1);
    oneBit(bitmap, rule, &out);
    setWhiteBlack(out);
    bitmap = std::move(out);
}

bool inPbmForm(const HostBitmap& bitmap) {
    return bitmap.bitsPerPixel == 1 && bitmap.palette == std::vector<uint8_t>(WHITE_BLACK, WHITE_BLACK + 8);
}

}  // namespace

bool reduceBlackAndWhite(HostBitmap& bitmap) {
    if (inPbmForm(bitmap)) return true;
    const Rule rule;
    // Looked at first without a copy: most images that are not black and white show it early.
    if (!oneBit(bitmap, rule, nullptr)) return false;
    makeOneBit(bitmap, rule);
    return true;
}

void applyThreshold(HostBitmap& bitmap, uint32_t threshold) {
    Rule rule;
    rule.threshold = true;
    rule.level = threshold;
    makeOneBit(bitmap, rule);
}
