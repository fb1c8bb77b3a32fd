// The fixtures of an independent encoder decode to exactly the images given beside
// them: through fltLoad of the built module in 1024-byte blocks, and through
// feedDecoder one byte at a time and split at every position of the first kilobyte.
#include <gtest/gtest.h>

#include <algorithm>

#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel_host.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"

namespace {

class Fixture : public KernelTest, public ::testing::WithParamInterface<std::string> {};

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

struct LayerSize {
    uint32_t d, width, height;
};

std::vector<LayerSize> layerSizes(const Bytes& file) {
    const uint32_t D = file[BIH_D];
    std::vector<LayerSize> sizes;
    for (uint32_t d = 0; d <= D; ++d) sizes.push_back({d, ceilShift(headerXD(file), D - d), ceilShift(headerYD(file), D - d)});
    return sizes;
}

Image expectedLayer(const std::string& name, uint32_t d, uint32_t D) {
    return readExpectedImage(name, d == D ? -1 : int(d));
}

// Every row once, in the final pass only (single layer, or no passes asked for), with
// the flags of its position.
void expectPlainDelivery(const RowLog& log, uint32_t height) {
    ASSERT_EQ(log.rows.size(), height);
    for (uint32_t i = 0; i < height; ++i) {
        const DeliveredRow& row = log.rows[i];
        EXPECT_EQ(row.y, i);
        uint32_t flags = FLT_ROW_FIRST_PASS | FLT_ROW_FINAL_PASS;
        if (i == 0) flags |= FLT_ROW_TOP;
        if (i + 1 == height) flags |= FLT_ROW_BOTTOM;
        EXPECT_EQ(row.flags, flags) << "row " << i;
        EXPECT_EQ(row.rowCount, 1u);
    }
    EXPECT_EQ(log.wrongArguments, 0u);
}

TEST_P(Fixture, LoadsThroughTheModuleAtEveryLayerSize) {
    const Bytes file = readFixture(GetParam());
    const uint32_t D = file[BIH_D];
    const uint32_t P = file[BIH_P];
    for (const LayerSize& size : layerSizes(file)) {
        SCOPED_TRACE("layer " + std::to_string(size.d));
        LoadOptions options;
        options.bitmapWidth = size.width;
        options.bitmapHeight = size.height;
        options.keepPalette = true;
        const LoadRun run = loadThroughModule(file, options);
        ASSERT_EQ(run.result, FLT_SUCCESS);
        const Image expected = expectedLayer(GetParam(), size.d, D);
        ASSERT_EQ(expected.width, size.width);
        ASSERT_EQ(expected.height, size.height);
        EXPECT_TRUE(finalImage(run.log, size.width, size.height, P) == expected);
        expectPlainDelivery(run.log, size.height);
        if (P <= 8) {
            ASSERT_NE(run.bitmap.palette, nullptr);
            krnDestroyPalette(run.bitmap.palette);
        }
    }
}

TEST_P(Fixture, FedOneByteAtATimeDecodesAsInBlocks) {
    const Bytes file = readFixture(GetParam());
    const StreamRun blocks = decodeStream(file, blocksOf(1024));
    ASSERT_EQ(blocks.setup, FLT_SUCCESS);
    EXPECT_EQ(blocks.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(blocks.log, headerXD(file), headerYD(file), file[BIH_P]) ==
                expectedLayer(GetParam(), file[BIH_D], file[BIH_D]));
    const StreamRun bytes = decodeStream(file, blocksOf(1));
    EXPECT_EQ(bytes.status, FLT_SUCCESS);
    EXPECT_EQ(bytes.consumed, blocks.consumed);
    expectSameRows(bytes.log, blocks.log);
}

TEST_P(Fixture, SplitAnywhereInTheFirstKilobyteDecodesTheSame) {
    const Bytes file = readFixture(GetParam());
    const StreamRun reference = decodeStream(file, blocksOf(1024));
    ASSERT_EQ(reference.status, FLT_SUCCESS);
    const uint32_t streamBytes = uint32_t(file.size()) - streamStart(file);
    const uint32_t limit = std::min<uint32_t>(1024, streamBytes - 1);
    // Large images decode whole at a sample of the positions (every position of the
    // first 24 bytes, then every 47th); at the others, the first 4 KiB of the stream
    // decode to the same rows as those bytes fed in whole blocks. Small images decode
    // whole at every position.
    const bool large = uint64_t(headerXD(file)) * headerYD(file) * file[BIH_P] > 200000;
    const Bytes prefix(file.begin(), file.begin() + std::min<size_t>(file.size(), streamStart(file) + 4096));
    const StreamRun prefixReference = decodeStream(prefix, blocksOf(1024));
    for (uint32_t cut = 1; cut <= limit; ++cut) {
        SCOPED_TRACE("first block of " + std::to_string(cut) + " bytes");
        if (large && cut > 24 && cut % 47 != 0) {
            const StreamRun split = decodeStream(prefix, firstBlockThen(cut));
            ASSERT_EQ(split.status, prefixReference.status);
            ASSERT_TRUE(sameRows(split.log, prefixReference.log));
            continue;
        }
        const StreamRun split = decodeStream(file, firstBlockThen(cut));
        ASSERT_EQ(split.status, FLT_SUCCESS);
        ASSERT_TRUE(sameRows(split.log, reference.log));
    }
}

INSTANTIATE_TEST_SUITE_P(SharedTestdata, Fixture, ::testing::ValuesIn(fixtureNames()), caseName);

}  // namespace
