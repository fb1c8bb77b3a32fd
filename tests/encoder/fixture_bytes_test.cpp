// The encoder, given the image and the coding parameters of a fixture written by an
// independent encoder, writes the same bytes. Catches any difference in contexts,
// typical prediction, the adaptive-pixel decision, the arithmetic coder's output,
// stripe geometry, plane order and the header.
#include <gtest/gtest.h>

#include <string>

#include "filter/save.h"
#include "format/header.h"
#include "format/markers.h"
#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/save_harness.h"
#include "tests/support/test_data.h"

namespace {

struct FixtureCase {
    const char* name;
    const char* expect;  // the image beside the fixture
};

// Fixtures whose coding the encoder can reproduce: no statistics restarts, extra
// comments or forced moves, and the stripe order this module writes.
const FixtureCase CASES[] = {
    {"text-default", "text-default.expect.pbm"},
    {"text-lrltwo", "text-lrltwo.expect.pbm"},
    {"text-mx0-notpb", "text-mx0-notpb.expect.pbm"},
    {"random-default", "random-default.expect.pbm"},
    {"halftone-default", "halftone-default.expect.pbm"},
    {"checker-default", "checker-default.expect.pbm"},
    {"white-default", "white-default.expect.pbm"},
    {"black-palette", "black-palette.expect.pbm"},
    {"gray4-order3", "gray4-order3.expect.pgm"},
    {"gray8-palette", "gray8-palette.expect.pgm"},
    {"gray12", "gray12.expect.pgm"},
    {"text200-default", "text200-default.expect.pbm"},
    {"photo_fs-default", "photo_fs-default.expect.pbm"},
    // Several layers: reduction, differential layers with typical prediction, the
    // layers moved lowest first.
    {"text-layers1", "text-layers1.expect.pbm"},
    {"halftone-layers2", "halftone-layers2.expect.pbm"},
    {"gray4-layers2", "gray4-layers2.expect.pgm"},
    {"schematic-layers3", "schematic-layers3.expect.pbm"},
};

// Length of the module's palette segment at the start of bytes (0 when there is none).
size_t paletteSegmentLength(const Bytes& file, size_t at) {
    if (file.size() < at + PALETTE_HEAD_LENGTH || file[at] != MARKER_ESC || file[at + 1] != MARKER_COMMENT)
        return 0;
    if (!isPaletteTag(&file[at])) return 0;
    return COMMENT_HEAD_LENGTH + readBE32(&file[at + 2]);
}

class FixtureBytes : public KernelTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(FixtureBytes, EncoderWritesTheSameBytes) {
    const FixtureCase& c = GetParam();
    const Bytes fixture = readFixture(c.name);
    ASSERT_GE(fixture.size(), BIH_SIZE);
    const size_t fixturePalette = paletteSegmentLength(fixture, BIH_SIZE);

    SaveSource source;
    source.image = readNetpbmImage(testdataPath(c.expect));
    ASSERT_EQ(source.image.P, fixture[BIH_P]);
    if (fixturePalette) {
        source.palette.assign(fixture.begin() + BIH_SIZE + PALETTE_HEAD_LENGTH,
                              fixture.begin() + BIH_SIZE + fixturePalette);
        source.hostByte = fixture[BIH_SIZE + PALETTE_HEAD_HOSTBYTE];
    }
    const uint32_t D = fixture[BIH_D];
    if (D > 0) {
        source.requestedLayers = D + 1;
        source.requestedSize[0] = source.image.width;
        source.requestedSize[1] = source.image.height;
    }
    EncoderSettings settings{fixture[BIH_OPTIONS], fixture[BIH_MX], readBE32(&fixture[BIH_L0])};

    const std::string name = uniqueMemName("fixture");
    ASSERT_EQ(saveBitmap(source.prepare(name), &settings), FLT_SUCCESS);
    const Bytes written = getMemFile(name);
    removeMemFile(name);

    // The header: all 20 bytes.
    ASSERT_GE(written.size(), BIH_SIZE);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + BIH_SIZE), Bytes(fixture.begin(), fixture.begin() + BIH_SIZE));
    // The stripe data after each file's palette segment (the module always writes
    // one for P <= 8; the fixture only with --palette).
    const size_t ownPalette = paletteSegmentLength(written, BIH_SIZE);
    EXPECT_EQ(ownPalette != 0, source.image.P <= 8);
    const Bytes ownData(written.begin() + BIH_SIZE + ownPalette, written.end());
    const Bytes fixtureData(fixture.begin() + BIH_SIZE + fixturePalette, fixture.end());
    size_t firstDiff = 0;
    while (firstDiff < ownData.size() && firstDiff < fixtureData.size() && ownData[firstDiff] == fixtureData[firstDiff])
        ++firstDiff;
    EXPECT_EQ(ownData.size(), fixtureData.size());
    EXPECT_EQ(firstDiff, fixtureData.size()) << "stripe data differ from byte " << firstDiff;
    // Where the fixture carries the palette segment too, the whole file is the same.
    if (fixturePalette) {
        EXPECT_EQ(written, fixture);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureBytes, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (ch == '-') ch = '_';
                             }
                             return n;
                         });

}  // namespace
