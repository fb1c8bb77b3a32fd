/*
 * Turns Netpbm samples into packed pixels with a palette, and packed pixels back into samples. On
 * the way in, the maxval picks the depth of a gray image and, up to 8 bits, the palette carries
 * its scale. On the way out, planPixels judges depth and palette, and planFor adds a look at the
 * pixels where the palette alone cannot settle it. The kind, the sample count and the samples all
 * come from that plan, so they agree as long as the bitmap is unchanged.
 */
#include "host/images/image_convert.h"

#include "format/palette.h"
#include "host/images/packed_rows.h"

namespace {

// Floor, as the kernel builds its own gray palettes.
uint8_t rampLevel(uint32_t value, uint32_t maxval) { return uint8_t(uint64_t(value) * 255 / maxval); }

bool entryIsGray(const uint8_t* e) { return e[0] == e[1] && e[1] == e[2]; }

// A borrowed look at a palette's bytes, valid while the vector behind it is neither changed nor
// freed. A count of 0 means no usable palette.
struct PaletteView {
    const uint8_t* entries = nullptr;
    uint32_t count = 0;
    const uint8_t* entry(uint32_t value) const {
        static const uint8_t black[4] = {0, 0, 0, 0};
        return value < count ? entries + 4 * size_t(value) : black;
    }
};

PaletteView paletteOf(uint32_t bits, const std::vector<uint8_t>& entries) {
    PaletteView view;
    if (bits > 8 || entries.size() < 4) return view;
    const uint32_t wanted = 1u << bits;
    view.entries = entries.data();
    // Entries beyond 2^bits are cut off, and a partial last entry is dropped: 10 bytes at 2 bits
    // count as 2 entries.
    view.count = uint32_t(entries.size() / 4) < wanted ? uint32_t(entries.size() / 4) : wanted;
    return view;
}
PaletteView paletteOf(const HostBitmap& bitmap) { return paletteOf(bitmap.bitsPerPixel, bitmap.palette); }

bool paletteIsGray(const PaletteView& palette) {
    for (uint32_t v = 0; v < palette.count; ++v)
        if (!entryIsGray(palette.entry(v))) return false;
    return true;
}

// The maxval M when the palette is the gray ramp 0..M (entries above M white), else 0.
uint32_t rampMaxval(const PaletteView& palette) {
    // Rounding down keeps the levels below 255 until M itself, so the first 255 marks the
    // candidate: entries 0, 85, 170, 255 give 3. One byte per entry is enough, as planPixels has
    // already found the palette gray.
    uint32_t maxval = 0;
    while (maxval < palette.count && palette.entry(maxval)[0] != 255) ++maxval;
    // Either entry 0 is white already or no entry reaches 255.
    if (maxval == 0 || maxval >= palette.count) return 0;
    for (uint32_t v = 0; v < palette.count; ++v) {
        const uint8_t expected = v <= maxval ? rampLevel(v, maxval) : 255;
        if (palette.entry(v)[0] != expected) return 0;
    }
    return maxval;
}

Plan planFor(const HostBitmap& bitmap) {
    // The replacement plan has checkAbove false, which ends the loop at the first row with too
    // high a value. With a ramp 0..5 in 3 bits, one pixel of 6 turns the whole image into gray
    // levels.
    Plan plan = planPixels(bitmap.bitsPerPixel, bitmap.palette);
    // Values above the ramp's top would not be valid samples: show the palette's levels then.
    if (plan.checkAbove)
        for (uint32_t y = 0; y < bitmap.height() && plan.checkAbove; ++y)
            if (rowExceeds(bitmap.row(y), bitmap.width(), bitmap.bitsPerPixel, plan.maxval)) plan = {Kind::GrayLevels, 255};
    return plan;
}

}  // namespace

Plan planPixels(uint32_t p, const std::vector<uint8_t>& entries) {
    if (p == 24 || p == 32) return {Kind::Direct, 255};
    if (p > 8) return {Kind::GrayValues, (1u << p) - 1};
    const PaletteView palette = paletteOf(p, entries);
    if (palette.count == 0) return p == 1 ? Plan{Kind::Bitmap, 1} : Plan{Kind::GrayValues, (1u << p) - 1};
    // Tested before the one-bit case, so a one-bit bitmap with red and white entries becomes
    // colour, not PBM.
    if (!paletteIsGray(palette)) return {Kind::Colour, 255};
    if (p == 1) return {Kind::Bitmap, 1};
    const uint32_t maxval = rampMaxval(palette);
    if (maxval == 0) return {Kind::GrayLevels, 255};
    Plan plan{Kind::GrayValues, maxval};
    plan.checkAbove = maxval < (1u << p) - 1;
    return plan;
}

bool rowExceeds(const uint8_t* row, uint32_t width, uint32_t bits, uint32_t maxval) {
    PackedRowReader reader(row, bits);
    for (uint32_t x = 0; x < width; ++x)
        if (reader.next() > maxval) return true;
    return false;
}

const uint8_t* paletteEntry(const std::vector<uint8_t>& entries, uint32_t bits, uint32_t value) {
    return paletteOf(bits, entries).entry(value);
}

uint32_t bitsForMaxval(uint32_t maxval) {
    uint32_t bits = 1;
    while (bits < 16 && (maxval >> bits) != 0) ++bits;
    // Depths between 8 and 12 or 12 and 16 are rounded up: maxval 1000 needs 10 bits and gets 12.
    if (bits > 8) bits = bits <= 12 ? 12 : 16;
    return bits;
}

void setGrayRamp(HostBitmap& bitmap, uint32_t maxval) {
    const uint32_t bits = bitmap.bitsPerPixel;
    if (bits > 8) return;
    bitmap.palette.assign(size_t(4) << bits, 0);
    for (uint32_t v = 0; v < (1u << bits); ++v) {
        // maxval must be above 0, as rampLevel divides by it.
        const uint8_t level = v <= maxval ? rampLevel(v, maxval) : 255;
        bitmap.palette[4 * v] = bitmap.palette[4 * v + 1] = bitmap.palette[4 * v + 2] = level;
    }
}

void setWhiteBlack(HostBitmap& bitmap) { bitmap.palette.assign(WHITE_BLACK, WHITE_BLACK + 8); }

bool bitmapFromNetpbm(const NetpbmImage& image, HostBitmap& bitmap, std::string* error) {
    uint32_t bits;
    if (image.bitmap)
        bits = 1;
    else if (image.channels == 3)
        bits = 24;
    else
        bits = bitsForMaxval(image.maxval);
    // The palettes are set after this call, because reset empties the palette.
    if (!bitmap.reset(image.width, image.height, bits)) {
        if (error) *error = "the image is too large";
        return false;
    }
    const uint16_t* s = image.samples.data();
    if (image.bitmap) {
        setWhiteBlack(bitmap);
        // reset has zeroed the rows, so just the black pixels need writing.
        for (uint32_t y = 0; y < image.height; ++y) {
            uint8_t* row = bitmap.row(y);
            for (uint32_t x = 0; x < image.width; ++x, ++s)
                if (*s & 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    } else if (image.channels == 3) {
        for (uint32_t y = 0; y < image.height; ++y) {
            uint8_t* row = bitmap.row(y);
            for (uint32_t i = 0; i < 3 * image.width; ++i, ++s)
                row[i] = uint8_t(image.maxval == 255 ? *s : scaleSample(*s, image.maxval, 255));
        }
    } else {
        const uint32_t full = (1u << bits) - 1;
        setGrayRamp(bitmap, image.maxval);
        // Up to 8 bits the ramp palette carries the maxval, so values go in unscaled. Above that
        // there is no ramp: with maxval 1000 the depth is 12 bits, and a sample of 500 becomes
        // (500 * 4095 + 500) / 1000 = 2048.
        const bool scaled = bits > 8 && image.maxval != full;
        for (uint32_t y = 0; y < image.height; ++y) {
            uint8_t* row = bitmap.row(y);
            for (uint32_t x = 0; x < image.width; ++x, ++s)
                setPackedPixel(row, x, bits, scaled ? scaleSample(*s, image.maxval, full) : *s);
        }
    }
    return true;
}

const char* netpbmKindFor(const HostBitmap& bitmap) {
    switch (planFor(bitmap).kind) {
        case Kind::Bitmap: return "PBM";
        case Kind::Colour:
        case Kind::Direct: return "PPM";
        default: return "PGM";
    }
}

uint64_t netpbmSampleCount(const HostBitmap& bitmap) {
    const Kind kind = planFor(bitmap).kind;
    const uint64_t channels = kind == Kind::Colour || kind == Kind::Direct ? 3 : 1;
    // The width is widened first, so the product does not wrap at 32 bits.
    return uint64_t(bitmap.width()) * bitmap.height() * channels;
}

NetpbmImage netpbmFromBitmap(const HostBitmap& bitmap) {
    const Plan plan = planFor(bitmap);
    const PaletteView palette = paletteOf(bitmap);
    NetpbmImage image;
    image.width = bitmap.width();
    image.height = bitmap.height();
    image.maxval = plan.maxval;
    image.bitmap = plan.kind == Kind::Bitmap;
    image.channels = plan.kind == Kind::Colour || plan.kind == Kind::Direct ? 3 : 1;
    image.samples.resize(image.sampleCount());
    uint16_t* s = image.samples.data();
    // PBM sample per pixel value: black where the palette says dark, by the save's rule
    // (no palette: 1 is black).
    uint16_t black[2] = {0, 1};
    // A palette of a single entry still answers for value 1, with black, because entry covers
    // values past the end.
    if (plan.kind == Kind::Bitmap && palette.count)
        for (uint32_t v = 0; v < 2; ++v) black[v] = isDarkEntry(palette.entry(v)) ? 1 : 0;
    for (uint32_t y = 0; y < bitmap.height(); ++y) {
        const uint8_t* row = bitmap.row(y);
        for (uint32_t x = 0; x < bitmap.width(); ++x) {
            const uint32_t v = packedPixel(row, x, bitmap.bitsPerPixel);
            switch (plan.kind) {
                case Kind::Bitmap: *s++ = black[v & 1]; break;
                case Kind::GrayValues: *s++ = uint16_t(v); break;
                // The palette is known to be gray here, so its first byte is the level.
                case Kind::GrayLevels: *s++ = palette.entry(v)[0]; break;
                case Kind::Colour: {
                    const uint8_t* e = palette.entry(v);
                    *s++ = e[0];
                    *s++ = e[1];
                    *s++ = e[2];
                    break;
                }
                case Kind::Direct: {
                    // 24 bits: red, green, blue; 32 bits: the same, then a fourth byte left out.
                    const uint32_t rgb = bitmap.bitsPerPixel == 32 ? v >> 8 : v;
                    *s++ = uint16_t(rgb >> 16 & 0xFF);
                    *s++ = uint16_t(rgb >> 8 & 0xFF);
                    *s++ = uint16_t(rgb & 0xFF);
                    break;
                }
            }
        }
    }
    return image;
}
