// The deterministic-prediction path of the reference decoder, which no fixture
// exercises (their files have DPON clear): on real images reduced to lower layers,
// every pixel that the table fixes through the reference decoder's index must have
// exactly the value the table gives. A misplaced index bit would predict wrong pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/deterministic_prediction_table.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/test_data.h"

namespace {

int pixelOrZero(const Image& image, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
    return image.at(uint32_t(x), uint32_t(y)) != 0 ? 1 : 0;
}

// Halves a bi-level image with the module's weighted filter (tables/README.md):
// s = 4e + 2(b + d + f + h) + (a + c + g + i) - 3(U + L) - Q, the pixel is 1 when
// s > 4.5. Outside the image pixels are 0, except that an odd last row stands in for
// the missing row below it.
Image reduce(const Image& high) {
    Image low;
    low.width = (high.width + 1) / 2;
    low.height = (high.height + 1) / 2;
    low.pixels.assign(size_t(low.width) * low.height, 0);
    auto hi = [&](int64_t x, int64_t y) { return pixelOrZero(high, x, std::min<int64_t>(y, high.height - 1)); };
    for (uint32_t i = 0; i < low.height; ++i)
        for (uint32_t j = 0; j < low.width; ++j) {
            const int64_t x = 2 * int64_t(j), y = 2 * int64_t(i);
            const int s = 4 * hi(x, y) + 2 * (hi(x, y - 1) + hi(x - 1, y) + hi(x + 1, y) + hi(x, y + 1)) +
                          (hi(x - 1, y - 1) + hi(x + 1, y - 1) + hi(x - 1, y + 1) + hi(x + 1, y + 1)) -
                          3 * (pixelOrZero(low, j, int64_t(i) - 1) + pixelOrZero(low, int64_t(j) - 1, i)) -
                          pixelOrZero(low, int64_t(j) - 1, int64_t(i) - 1);
            low.pixels[size_t(i) * low.width + j] = 2 * s > 9 ? 1 : 0;
        }
    return low;
}

struct DpCount {
    size_t determined = 0;
    size_t wrong = 0;
};

DpCount checkPrediction(const Image& high, const Image& low) {
    DpCount count;
    for (uint32_t y = 0; y < high.height; ++y)
        for (uint32_t x = 0; x < high.width; ++x) {
            const uint8_t entry = DeterministicPredictionTable[referenceDpIndex(high, low, x, y)];
            if (entry == DP_NOT_DETERMINED) continue;
            ++count.determined;
            if (entry != pixelOrZero(high, x, y)) ++count.wrong;
        }
    return count;
}

// The reduction written here is the one the fixtures' encoder used: it rebuilds the
// layer images that come with the layered fixtures.
TEST(ReferenceReduction, RebuildsTheFixtureLayers) {
    for (const char* name : {"halftone-layers2", "text-layers1", "schematic-layers3"}) {
        SCOPED_TRACE(name);
        Image layer = readExpectedImage(name);
        const uint32_t D = std::string(name).back() - '0';
        for (uint32_t d = D; d-- > 0;) {
            layer = reduce(layer);
            const Image expected = readExpectedImage(name, int(d));
            EXPECT_EQ(layer.width, expected.width);
            EXPECT_EQ(layer.height, expected.height);
            EXPECT_TRUE(layer.pixels == expected.pixels) << "layer " << d;
        }
    }
}

TEST(ReferenceDeterministicPrediction, NeverContradictsAReducedImage) {
    std::vector<std::pair<std::string, Image>> images;
    for (const char* name : {"schematic.pbm", "photo_cluster.pbm", "text200.pbm"})
        images.emplace_back(name, readNetpbmImage(corpusPath(name)));
    // Odd sizes, and noise that fixes few pixels.
    Image noise;
    noise.width = 101;
    noise.height = 77;
    uint32_t seed = 12345;
    for (size_t i = 0; i < size_t(noise.width) * noise.height; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.pixels.push_back((seed >> 16) % 3 == 0 ? 1 : 0);
    }
    images.emplace_back("noise 101x77", noise);

    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        Image high = image;
        size_t determined = 0;
        for (int layer = 0; layer < 3; ++layer) {
            const Image low = reduce(high);
            const DpCount count = checkPrediction(high, low);
            EXPECT_EQ(count.wrong, 0u) << "reduction " << layer;
            determined += count.determined;
            high = low;
        }
        // The filter's table fixes some 1.5 % of the pixels of these pages (a lone pixel
        // may vanish in the reduction, so a white neighbourhood fixes nothing): enough
        // that the check above is not idle.
        EXPECT_GT(determined, name == "noise 101x77" ? 0u : size_t(image.width) * image.height / 200);
    }
}

}  // namespace
