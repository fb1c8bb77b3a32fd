// Resolution reduction: reduceImage and reduceLinePair against a slow reference
// that forms every table index pixel by pixel, the edge rules (left, right, top,
// a last row counted twice), odd sizes, and the refusals of reduceImage.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/resolution_reduction.h"
#include "tables/resolution_reduction_table.h"
#include "tests/support/image.h"

namespace {

uint32_t half(uint32_t n) { return n / 2 + n % 2; }
uint32_t rowBytes(const Image& image) { return (image.width + 7) / 8; }

// The image as the module stores a plane: packed rows, the bits after the last pixel 0.
Bytes packed(const Image& image) {
    Bytes bits;
    for (uint32_t y = 0; y < image.height; ++y) {
        const Bytes row = packRow(image, y);
        bits.insert(bits.end(), row.begin(), row.end());
    }
    return bits;
}

// Packed rows back to an image, after checking that the bits after the last pixel of
// every row are clear.
Image unpacked(const Bytes& bits, uint32_t width, uint32_t height) {
    Image image = blankImage(width, height, 1);
    const uint32_t bpl = rowBytes(image);
    const uint8_t padding = uint8_t(0xFF >> (width % 8 ? width % 8 : 8));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits.data() + size_t(y) * bpl;
        EXPECT_EQ(row[bpl - 1] & padding, 0) << "padding of row " << y;
        const std::vector<uint32_t> values = unpackRow(row, width, 1);
        for (uint32_t x = 0; x < width; ++x) image.at(x, y) = values[x];
    }
    return image;
}

// Pixel by pixel: twelve neighbours with the edge values, looked up in the table.
Image referenceReduce(const Image& hi) {
    Image lo = blankImage(half(hi.width), half(hi.height), 1);
    auto H = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= hi.width) return 0;
        if (y >= hi.height) y = hi.height - 1;  // odd height: the last row counts twice
        return hi.at(uint32_t(x), uint32_t(y));
    };
    auto Lo = [&](int64_t x, int64_t y) -> uint32_t { return x < 0 || y < 0 ? 0 : lo.at(uint32_t(x), uint32_t(y)); };
    for (uint32_t i = 0; i < lo.height; ++i) {
        for (uint32_t j = 0; j < lo.width; ++j) {
            const int64_t J = j, I = i, x = 2 * J, y = 2 * I;
            uint32_t n = 0;
            n |= Lo(J - 1, I - 1) << 11;
            n |= Lo(J, I - 1) << 10;
            n |= Lo(J - 1, I) << 9;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) n |= H(x - 1 + c, y - 1 + r) << (8 - 3 * r - c);
            lo.at(j, i) = ResolutionReductionTable[n];
        }
    }
    return lo;
}

// reduceImage into a target whose bytes start as 0xA5, so that a byte or a padding bit
// it leaves unwritten shows.
Image viaImage(const Image& hi) {
    const uint32_t w = half(hi.width), h = half(hi.height);
    Bytes target(size_t((w + 7) / 8) * h, 0xA5);
    EXPECT_EQ(reduceImage(packed(hi).data(), target.data(), hi.width, hi.height), FLT_SUCCESS);
    return unpacked(target, w, h);
}

// As the encoding driver does it: row pair by row pair, with an all-zero row above
// and low row above at the top and the current row again below an odd last row.
// Every row is a block of its own, so a read beyond a row is caught by the sanitizer.
Image viaLinePairs(const Image& hi) {
    const uint32_t w = half(hi.width), h = half(hi.height);
    const uint32_t lowBpl = (w + 7) / 8;
    Bytes low(size_t(lowBpl) * h, 0);
    const Bytes zeroHigh(rowBytes(hi), 0), zeroLow(lowBpl, 0);
    for (uint32_t i = 0; i < h; ++i) {
        const Bytes current = packRow(hi, 2 * i);
        const Bytes above = i ? packRow(hi, 2 * i - 1) : zeroHigh;
        const Bytes below = 2 * i + 1 < hi.height ? packRow(hi, 2 * i + 1) : current;
        const Bytes lowAbove = i ? Bytes(low.begin() + (i - 1) * lowBpl, low.begin() + i * lowBpl) : zeroLow;
        Bytes out(lowBpl, 0xA5);
        const LinePairReduction pair{below.data(), current.data(), above.data(), lowAbove.data(), out.data(),
                                     hi.width};
        reduceLinePair(&pair);
        std::copy(out.begin(), out.end(), low.begin() + size_t(i) * lowBpl);
    }
    return unpacked(low, w, h);
}

TEST(Reduction, RandomImagesMatchTheReferenceBothWays) {
    const double densities[] = {0.005, 0.02, 0.3, 0.5, 0.7, 0.97};  // sparse: white windows beside black pixels
    uint32_t seed = 1;
    for (uint32_t w : {8u, 9u, 15u, 16u, 17u, 31u, 33u, 40u, 63u, 64u, 65u, 100u, 257u}) {
        for (uint32_t h : {8u, 9u, 10u, 13u, 32u, 33u}) {
            for (double d : densities) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << " density " << d);
                const Image hi = randomImage(w, h, 1, seed++, d);
                const Image expected = referenceReduce(hi);
                const Image byImage = viaImage(hi);
                ASSERT_TRUE(byImage == expected);
                ASSERT_TRUE(viaLinePairs(hi) == expected);
            }
        }
    }
}

TEST(Reduction, LinePairNeedsNoMinimumSize) {
    // The row operation itself works for any width, also below the 8 of reduceImage.
    for (uint32_t w : {1u, 2u, 3u, 7u}) {
        const Image hi = randomImage(w, 5, 1, w);
        EXPECT_TRUE(viaLinePairs(hi) == referenceReduce(hi)) << w;
    }
}

TEST(Reduction, AllZeroStaysZero) {
    const Image lo = viaImage(blankImage(37, 21, 1));
    EXPECT_EQ(ResolutionReductionTable[0], 0);
    EXPECT_TRUE(lo == blankImage(19, 11, 1));
}

TEST(Reduction, AllOne16x16GivesAllOne8x8) {
    const Image lo = viaImage(blankImage(16, 16, 1, 1));
    EXPECT_TRUE(lo == blankImage(8, 8, 1, 1));
}

TEST(Reduction, AllOne9x9) {
    const Image hi = blankImage(9, 9, 1, 1);
    const Image lo = viaImage(hi);
    ASSERT_EQ(lo.width, 5u);
    ASSERT_EQ(lo.height, 5u);
    // Columns 0..3 see only ones; the last column sees the zeros right of the image,
    // and what it gives depends on the table's data (the reference covers it).
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(lo.at(x, y), 1u) << x << "," << y;
    EXPECT_TRUE(lo == referenceReduce(hi));
}

TEST(Reduction, Width9UsesClearedBitsAsZero) {
    // Column 9, which the last output pixel looks at, is the cleared bit after the
    // last pixel of each input row: it counts as 0, as in a 10-wide image whose
    // column 9 is 0.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Image hi = randomImage(9, 12, 1, seed, 0.6);
        const Image lo = viaImage(hi);
        ASSERT_EQ(lo.width, 5u);  // one byte per row, its last three bits padding (checked by viaImage)
        EXPECT_TRUE(lo == referenceReduce(hi));
        // The last output pixel equals what a 10-wide image with a 0 column 9 gives.
        Image wide = blankImage(10, 12, 1);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 9; ++x) wide.at(x, y) = hi.at(x, y);
        const Image loWide = viaImage(wide);
        EXPECT_TRUE(loWide == lo);
    }
}

TEST(Reduction, Height9CountsTheLastRowTwice) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Image hi = randomImage(24, 9, 1, 100 + seed);
        const Image lo = viaImage(hi);
        ASSERT_EQ(lo.height, 5u);
        // The same as a 10-row image whose row 9 repeats row 8.
        Image tall = hi;
        tall.height = 10;
        tall.pixels.insert(tall.pixels.end(), hi.pixels.end() - 24, hi.pixels.end());
        EXPECT_TRUE(viaImage(tall) == lo);
        EXPECT_TRUE(viaLinePairs(hi) == lo);
    }
}

TEST(Reduction, SinglePixelAtTheOrigin) {
    Image hi = blankImage(16, 16, 1);
    hi.at(0, 0) = 1;
    const Image lo = viaImage(hi);
    // Output (0, 0) sees the pixel as the centre of its block: index bit 4 alone.
    EXPECT_EQ(lo.at(0, 0), ResolutionReductionTable[16]);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            if (x == 0 && y == 0) continue;
            EXPECT_EQ(lo.at(x, y), 0u) << x << "," << y;
        }
}

TEST(Reduction, ReduceImageRefusesBeforeWriting) {
    struct Case {
        const char* what;
        uint32_t w, h;
        bool nullSource, nullTarget;
    };
    const Case cases[] = {
        {"width 7", 7, 16, false, false}, {"height 7", 16, 7, false, false}, {"both 7", 7, 7, false, false},
        {"width 0", 0, 16, false, false}, {"height 0", 16, 0, false, false}, {"no source", 16, 16, true, false},
        {"no target", 16, 16, false, true},
    };
    std::vector<uint8_t> source(64, 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> target(64, 0xA5);
        EXPECT_EQ(reduceImage(c.nullSource ? nullptr : source.data(), c.nullTarget ? nullptr : target.data(), c.w,
                              c.h),
                  FLT_ERR_INVALID);
        for (uint8_t b : target) ASSERT_EQ(b, 0xA5);
    }
    // The smallest accepted size.
    std::vector<uint8_t> target(4, 0xA5);
    EXPECT_EQ(reduceImage(source.data(), target.data(), 8, 8), FLT_SUCCESS);
}

TEST(Reduction, LayersOfALargeImage) {
    // Several layers in turn, each reduced from the one before, as the driver does.
    Image layer = randomImage(523, 301, 1, 77, 0.4);
    while (layer.width >= 8 && layer.height >= 8) {
        SCOPED_TRACE(::testing::Message() << layer.width << "x" << layer.height);
        const Image lo = viaImage(layer);
        ASSERT_TRUE(lo == referenceReduce(layer));
        ASSERT_TRUE(viaLinePairs(layer) == lo);
        layer = lo;
    }
}

}  // namespace
