// Deterministic prediction on images: reduce an image with reduceImage, walk every
// pixel in coding order, form its prediction index from the pixels a decoder would
// already have, and check that a determined entry is the pixel's value.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "encoder/resolution_reduction.h"
#include "tables/deterministic_prediction_table.h"

namespace {

// One bit per pixel, the leftmost in the top bit of a byte, with rows padded to whole bytes: a
// width of 9 gives bpl = 2.
struct Bitmap {
    uint32_t w = 0, h = 0, bpl = 0;
    std::vector<uint8_t> bits;
    Bitmap() = default;
    Bitmap(uint32_t w_, uint32_t h_) : w(w_), h(h_), bpl((w_ + 7) / 8), bits(size_t(bpl) * h_, 0) {}
    // Pixels outside the image are 0 (above, left and right; nothing below is asked for).
    int at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) return 0;
        // Pixel x = 10 is in byte 1 of its row, shifted down by 7 - 2 = 5.
        return (bits[size_t(y) * bpl + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
};

// Binary or gray netpbm (P4, P5); gray is thresholded at half its range, dark = 1.
bool readNetpbm(const std::string& path, Bitmap* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    auto token = [&]() {
        for (;;) {
            while (pos < data.size() && std::isspace(data[pos])) ++pos;
            // A comment runs to the end of its line; the loop then starts over, since more blanks
            // or comments may follow.
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos])) t += char(data[pos++]);
        return t;
    };
    const std::string magic = token();
    const uint32_t w = uint32_t(std::stoul(token())), h = uint32_t(std::stoul(token()));
    // A P4 header has no maximum value, so asking for another token there would eat into the
    // raster.
    const uint32_t maxval = magic == "P5" ? uint32_t(std::stoul(token())) : 1;
    ++pos;  // the single whitespace before the raster
    Bitmap b(w, h);
    if (magic == "P4") {
        if (data.size() < pos + b.bits.size()) return false;
        std::copy(data.begin() + pos, data.begin() + pos + b.bits.size(), b.bits.begin());
        // Clears the padding in the last byte of a row, so that it agrees with the 0 that at gives
        // beyond the right edge. For w = 9 the mask is 0x80 and keeps one pixel.
        if (w % 8)
            for (uint32_t y = 0; y < h; ++y) b.bits[size_t(y) * b.bpl + b.bpl - 1] &= uint8_t(0xFF << (8 - w % 8));
    } else if (magic == "P5" && maxval < 256) {
        if (data.size() < pos + size_t(w) * h) return false;
        // One byte per sample: with maxval 255 the limit is 128, so 0 to 127 become 1 and 128 to
        // 255 stay 0.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (data[pos + size_t(y) * w + x] < (maxval + 1) / 2) b.bits[size_t(y) * b.bpl + x / 8] |= 0x80 >> (x % 8);
    } else {
        // Other formats are refused, as is P5 with a maximum above 255, whose samples take two
        // bytes.
        return false;
    }
    *out = std::move(b);
    return true;
}

// One of four cases, chosen by whether row and column are odd. Entry b of hi supplies index bit 4
// + b, so the order of the list matters as much as its positions.
struct Phase {
    uint32_t offset;
    std::vector<std::pair<int, int>> hi;  // index bits 4.. relative to (x, y)
};

// The index layout, bit by bit (bits 0..3 are low(X, Y-1), low(X-1, Y-1), low(X, Y), low(X-1, Y)).
const Phase kPhases[4] = {
    {DP_PHASE0_OFFSET, {{-1, 0}, {1, -1}, {0, -1}, {-1, -1}}},
    {DP_PHASE1_OFFSET, {{-1, 0}, {-2, 0}, {0, -1}, {-1, -1}, {-2, -1}}},
    {DP_PHASE2_OFFSET, {{-1, 0}, {1, -1}, {0, -1}, {-1, -1}, {1, -2}, {0, -2}, {-1, -2}}},
    {DP_PHASE3_OFFSET, {{-1, 0}, {-2, 0}, {0, -1}, {-1, -1}, {-2, -1}, {0, -2}, {-1, -2}, {-2, -2}}},
};

struct Tally {
    uint64_t pixels = 0, determined = 0, wrong = 0;
};

// Walks layer `hi` over its reduction; returns the counts.
Tally checkLayer(const Bitmap& hi) {
    // Halves round up, so 9 by 77 becomes 5 by 39.
    Bitmap lo(hi.w / 2 + hi.w % 2, hi.h / 2 + hi.h % 2);
    // EXPECT rather than ASSERT, which can only be used in a function that returns void.
    EXPECT_EQ(reduceImage(hi.bits.data(), lo.bits.data(), hi.w, hi.h), FLT_SUCCESS);
    Tally t;
    for (int64_t y = 0; y < int64_t(hi.h); ++y) {
        for (int64_t x = 0; x < int64_t(hi.w); ++x) {
            const int64_t X = x >> 1, Y = y >> 1;
            // The row counts twice: x = 5, y = 2 picks phase 1 and looks at low pixel (2, 1).
            const Phase& ph = kPhases[(y & 1) * 2 + (x & 1)];
            uint32_t index = uint32_t(lo.at(X, Y - 1)) | uint32_t(lo.at(X - 1, Y - 1)) << 1 |
                             uint32_t(lo.at(X, Y)) << 2 | uint32_t(lo.at(X - 1, Y)) << 3;
            for (size_t b = 0; b < ph.hi.size(); ++b)
                index |= uint32_t(hi.at(x + ph.hi[b].first, y + ph.hi[b].second)) << (4 + b);
            const uint8_t entry = DeterministicPredictionTable[ph.offset + index];
            ++t.pixels;
            // An undetermined entry makes no claim, so it counts as a pixel but can be neither
            // right nor wrong.
            if (entry == DP_NOT_DETERMINED) continue;
            ++t.determined;
            if (entry != hi.at(x, y)) {
                // Every wrong pixel is counted, but only the first five of a layer are printed, so
                // a bad table does not flood the log.
                if (t.wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << hi.at(x, y) << ", entry "
                                  << ph.offset + index << " says " << int(entry);
            }
        }
    }
    return t;
}

// Checks the image and every lower layer down to the smallest that can be reduced.
Tally checkAllLayers(Bitmap layer) {
    Tally total;
    // Stops once a side is below 8: 17 by 30 is checked, then 9 by 15, and 5 by 8 is not.
    while (layer.w >= 8 && layer.h >= 8) {
        const Tally t = checkLayer(layer);
        total.pixels += t.pixels;
        total.determined += t.determined;
        total.wrong += t.wrong;
        Bitmap lo(layer.w / 2 + layer.w % 2, layer.h / 2 + layer.h % 2);
        // Reduces again because checkLayer keeps its own result to itself; the return value was
        // already checked there for the same input.
        reduceImage(layer.bits.data(), lo.bits.data(), layer.w, layer.h);
        layer = std::move(lo);
    }
    return total;
}

TEST(DeterministicPrediction, RandomImages) {
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 rng(2024);
    const double densities[] = {0.01, 0.1, 0.5, 0.9, 0.99};
    // 8 is the smallest side that checkAllLayers accepts; the odd sizes exercise the rounding and
    // the partly filled last byte.
    for (uint32_t w : {8u, 9u, 17u, 64u, 101u}) {
        for (uint32_t h : {8u, 9u, 30u, 77u}) {
            for (double d : densities) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << " density " << d);
                Bitmap b(w, h);
                std::bernoulli_distribution one(d);
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        if (one(rng)) b.bits[size_t(y) * b.bpl + x / 8] |= 0x80 >> (x % 8);
                const Tally t = checkAllLayers(b);
                // Stops at the first image with a wrong pixel; the trace above names its size and
                // density.
                ASSERT_EQ(t.wrong, 0u);
            }
        }
    }
}

TEST(DeterministicPrediction, BlocksAndLines) {
    // Shapes with long edges, where prediction determines many pixels.
    Bitmap b(200, 120);
    for (uint32_t y = 0; y < b.h; ++y)
        for (uint32_t x = 0; x < b.w; ++x) {
            // Mixes a checkerboard of 13 by 9 blocks, vertical lines one pixel wide every 37
            // columns and slanted lines.
            const bool on = (x / 13 + y / 9) % 2 == 0 || x % 37 == 3 || (x + 2 * y) % 41 < 2;
            if (on) b.bits[size_t(y) * b.bpl + x / 8] |= 0x80 >> (x % 8);
        }
    const Tally t = checkAllLayers(b);
    EXPECT_EQ(t.wrong, 0u);
    // A table that determined nothing would pass the check for wrong pixels, so more than a
    // twentieth must be determined.
    EXPECT_GT(t.determined, t.pixels / 20);
}

class CorpusImage : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusImage, EveryDeterminedPixelIsRight) {
    const std::string path = std::string(JBIG_CORPUS_DIR) + "/" + GetParam();
    Bitmap b;
    ASSERT_TRUE(readNetpbm(path, &b)) << "cannot read " << path;
    const Tally t = checkAllLayers(b);
    EXPECT_EQ(t.wrong, 0u);
    // Guards against passing without a single prediction having been tested.
    EXPECT_GT(t.determined, 0u);
    RecordProperty("determined", std::to_string(t.determined) + " of " + std::to_string(t.pixels));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusImage,
                         ::testing::Values("text200.pbm", "text300.pbm", "white200.pbm", "schematic.pbm",
                                           "photo_fs.pbm", "photo_cluster.pbm", "camera.pgm", "astronaut.pgm"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dot is replaced: camera.pgm becomes camera_pgm.
                             std::string n = info.param;
                             return n.substr(0, n.find('.')) + "_" + n.substr(n.find('.') + 1);
                         });

}  // namespace
