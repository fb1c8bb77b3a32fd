// Resolution reduction: reduceImage and reduceLinePair against a slow reference
// that forms every table index pixel by pixel, the edge rules (left, right, top,
// a last row counted twice), odd sizes, and the refusals of reduceImage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "encoder/resolution_reduction.h"
#include "tables/resolution_reduction_table.h"

namespace {

struct Image {
    uint32_t w = 0, h = 0, bpl = 0;
    std::vector<uint8_t> bits;
    Image(uint32_t w_, uint32_t h_) : w(w_), h(h_), bpl((w_ + 7) / 8), bits(size_t(bpl) * h_, 0) {}
    int get(int64_t x, int64_t y) const {
        return (bits[size_t(y) * bpl + size_t(x / 8)] >> (7 - x % 8)) & 1;
    }
    void set(uint32_t x, uint32_t y, int v) {
        uint8_t& b = bits[size_t(y) * bpl + x / 8];
        const uint8_t m = uint8_t(0x80 >> (x % 8));
        b = v ? uint8_t(b | m) : uint8_t(b & ~m);
    }
    const uint8_t* row(uint32_t y) const { return bits.data() + size_t(y) * bpl; }
    bool operator==(const Image& o) const { return w == o.w && h == o.h && bits == o.bits; }
};

uint32_t half(uint32_t n) { return n / 2 + n % 2; }

Image randomImage(uint32_t w, uint32_t h, double density, uint32_t seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution one(density);
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.set(x, y, one(rng));
    return img;
}

// Pixel by pixel: twelve neighbours with the edge values, looked up in the table.
Image referenceReduce(const Image& hi) {
    Image lo(half(hi.w), half(hi.h));
    auto H = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= hi.w) return 0;
        if (y >= hi.h) y = hi.h - 1;  // odd height: the last row counts twice
        return hi.get(x, y);
    };
    auto Lo = [&](int64_t x, int64_t y) { return x < 0 || y < 0 ? 0 : lo.get(x, y); };
    for (uint32_t i = 0; i < lo.h; ++i) {
        for (uint32_t j = 0; j < lo.w; ++j) {
            const int64_t J = j, I = i, x = 2 * J, y = 2 * I;
            uint32_t n = 0;
            n |= Lo(J - 1, I - 1) << 11;
            n |= Lo(J, I - 1) << 10;
            n |= Lo(J - 1, I) << 9;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) n |= H(x - 1 + c, y - 1 + r) << (8 - 3 * r - c);
            lo.set(j, i, ResolutionReductionTable[n]);
        }
    }
    return lo;
}

Image viaImage(const Image& hi) {
    Image lo(half(hi.w), half(hi.h));
    EXPECT_EQ(reduceImage(hi.bits.data(), lo.bits.data(), hi.w, hi.h), FLT_SUCCESS);
    return lo;
}

// As the encoding driver does it: row pair by row pair, with an all-zero row above
// and low row above at the top and the current row again below an odd last row.
// Every row is a block of its own, so a read beyond a row is caught by the sanitizer.
Image viaLinePairs(const Image& hi) {
    Image lo(half(hi.w), half(hi.h));
    auto rowCopy = [](const uint8_t* p, uint32_t n) { return std::vector<uint8_t>(p, p + n); };
    const std::vector<uint8_t> zeroHigh(hi.bpl, 0), zeroLow(lo.bpl, 0);
    for (uint32_t i = 0; i < lo.h; ++i) {
        const auto current = rowCopy(hi.row(2 * i), hi.bpl);
        const auto above = i ? rowCopy(hi.row(2 * i - 1), hi.bpl) : zeroHigh;
        const auto below = 2 * i + 1 < hi.h ? rowCopy(hi.row(2 * i + 1), hi.bpl) : current;
        const auto lowAbove = i ? rowCopy(lo.row(i - 1), lo.bpl) : zeroLow;
        std::vector<uint8_t> out(lo.bpl, 0xA5);
        const LinePairReduction pair{below.data(), current.data(), above.data(), lowAbove.data(), out.data(), hi.w};
        reduceLinePair(&pair);
        std::memcpy(lo.bits.data() + size_t(i) * lo.bpl, out.data(), lo.bpl);
    }
    return lo;
}

void expectPaddingClear(const Image& img) {
    if (img.w % 8 == 0) return;
    const uint8_t mask = uint8_t(0xFF >> (img.w % 8));
    for (uint32_t y = 0; y < img.h; ++y) ASSERT_EQ(img.row(y)[img.bpl - 1] & mask, 0) << "row " << y;
}

TEST(Reduction, RandomImagesMatchTheReferenceBothWays) {
    const double densities[] = {0.02, 0.3, 0.5, 0.7, 0.97};
    uint32_t seed = 1;
    for (uint32_t w : {8u, 9u, 15u, 16u, 17u, 31u, 33u, 40u, 63u, 64u, 65u, 100u, 257u}) {
        for (uint32_t h : {8u, 9u, 10u, 13u, 32u, 33u}) {
            for (double d : densities) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << " density " << d);
                const Image hi = randomImage(w, h, d, seed++);
                const Image expected = referenceReduce(hi);
                const Image byImage = viaImage(hi);
                ASSERT_TRUE(byImage == expected);
                ASSERT_TRUE(viaLinePairs(hi) == expected);
                expectPaddingClear(byImage);
            }
        }
    }
}

TEST(Reduction, LinePairNeedsNoMinimumSize) {
    // The row operation itself works for any width, also below the 8 of reduceImage.
    for (uint32_t w : {1u, 2u, 3u, 7u}) {
        const Image hi = randomImage(w, 5, 0.5, w);
        EXPECT_TRUE(viaLinePairs(hi) == referenceReduce(hi)) << w;
    }
}

TEST(Reduction, AllZeroStaysZero) {
    const Image hi(37, 21);
    const Image lo = viaImage(hi);
    EXPECT_EQ(ResolutionReductionTable[0], 0);
    for (uint8_t b : lo.bits) ASSERT_EQ(b, 0);
}

TEST(Reduction, AllOne16x16GivesAllOne8x8) {
    Image hi(16, 16);
    std::fill(hi.bits.begin(), hi.bits.end(), 0xFF);
    const Image lo = viaImage(hi);
    ASSERT_EQ(lo.w, 8u);
    ASSERT_EQ(lo.h, 8u);
    for (uint8_t b : lo.bits) EXPECT_EQ(b, 0xFF);
}

TEST(Reduction, AllOne9x9) {
    Image hi(9, 9);
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 9; ++x) hi.set(x, y, 1);
    const Image lo = viaImage(hi);
    ASSERT_EQ(lo.w, 5u);
    ASSERT_EQ(lo.h, 5u);
    // Columns 0..3 see only ones; the last column sees the zeros right of the image,
    // and what it gives depends on the table's data (the reference covers it).
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(lo.get(x, y), 1) << x << "," << y;
    EXPECT_TRUE(lo == referenceReduce(hi));
    expectPaddingClear(lo);
}

TEST(Reduction, Width9UsesClearedBitsAsZero) {
    // Column 9, which the last output pixel looks at, is the cleared bit after the
    // last pixel of each input row: it counts as 0, as in a 10-wide image whose
    // column 9 is 0.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Image hi = randomImage(9, 12, 0.6, seed);
        const Image lo = viaImage(hi);
        ASSERT_EQ(lo.bpl, 1u);
        EXPECT_EQ(lo.bits[0] & 0x07, 0);
        EXPECT_TRUE(lo == referenceReduce(hi));
        // The last output pixel equals what a 10-wide image with a 0 column 9 gives.
        Image wide(10, 12);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 9; ++x) wide.set(x, y, hi.get(x, y));
        const Image loWide = viaImage(wide);
        EXPECT_TRUE(loWide == lo);
    }
}

TEST(Reduction, Height9CountsTheLastRowTwice) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Image hi = randomImage(24, 9, 0.5, 100 + seed);
        const Image lo = viaImage(hi);
        ASSERT_EQ(lo.h, 5u);
        // The same as a 10-row image whose row 9 repeats row 8.
        Image tall(24, 10);
        std::memcpy(tall.bits.data(), hi.bits.data(), hi.bits.size());
        std::memcpy(tall.bits.data() + 9 * tall.bpl, hi.row(8), hi.bpl);
        EXPECT_TRUE(viaImage(tall) == lo);
        EXPECT_TRUE(viaLinePairs(hi) == lo);
    }
}

TEST(Reduction, SinglePixelAtTheOrigin) {
    Image hi(16, 16);
    hi.set(0, 0, 1);
    const Image lo = viaImage(hi);
    // Output (0, 0) sees the pixel as the centre of its block: index bit 4 alone.
    EXPECT_EQ(lo.get(0, 0), ResolutionReductionTable[16]);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            if (x == 0 && y == 0) continue;
            EXPECT_EQ(lo.get(x, y), 0) << x << "," << y;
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
    Image layer = randomImage(523, 301, 0.4, 77);
    while (layer.w >= 8 && layer.h >= 8) {
        SCOPED_TRACE(::testing::Message() << layer.w << "x" << layer.h);
        const Image lo = viaImage(layer);
        ASSERT_TRUE(lo == referenceReduce(layer));
        ASSERT_TRUE(viaLinePairs(layer) == lo);
        layer = lo;
    }
}

}  // namespace
