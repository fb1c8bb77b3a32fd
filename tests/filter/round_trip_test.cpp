// Round trips through the entry points: fltSave, then fltLoad of every layer that
// fltEnumDimensions lists, plus the reference decoder, on the corpus and on tables of
// synthetic images (sizes around byte and stripe boundaries, every depth), single-layer
// and with several layers, with and without deterministic prediction.
#include <gtest/gtest.h>

#include <string>

#include "format/header.h"
#include "tests/filter/round_trip.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"
#include "tests/support/test_data.h"

namespace {

// ---- Single-layer files ------------------------------------------------------------

class CorpusRoundTrip : public KernelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorpusRoundTrip, SameImageBack) {
    SaveSource source;
    source.image = readNetpbmImage(corpusPath(GetParam()));
    checkRoundTrip(source);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip,
                         ::testing::Values("text200.pbm", "text300.pbm", "white200.pbm", "schematic.pbm",
                                           "photo_fs.pbm", "photo_cluster.pbm", "camera.pgm", "astronaut.pgm",
                                           "text200_gray.pgm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

enum class Content { Random, White, Black, Text, Sparse };

struct SyntheticCase {
    uint32_t width, height, P;
    Content content;
};

Image makeImage(const SyntheticCase& c, uint32_t seed) {
    switch (c.content) {
        case Content::White: return blankImage(c.width, c.height, c.P, 0);
        case Content::Black: return blankImage(c.width, c.height, c.P, c.P >= 32 ? 0xFFFFFFFFu : (1u << c.P) - 1);
        case Content::Text: return textLikeImage(c.width, c.height, seed);
        case Content::Sparse: return randomImage(c.width, c.height, c.P, seed, 0.03);
        case Content::Random: break;
    }
    return randomImage(c.width, c.height, c.P, seed);
}

std::string describe(const SyntheticCase& c) {
    static const char* names[] = {"random", "white", "black", "text", "sparse"};
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_P" + std::to_string(c.P) + "_" +
           names[int(c.content)];
}

std::vector<SyntheticCase> singleLayerCases() {
    std::vector<SyntheticCase> cases;
    // Every width from 8 to 71: rows that end anywhere in a byte, one to nine bytes.
    for (uint32_t w = 8; w <= 71; ++w) cases.push_back({w, 13, 1, Content::Random});
    // Heights around stripe boundaries: L0 3 up to 139 rows, 4 at 140, 32 from 1120.
    for (uint32_t h : {8u, 9u, 11u, 12u, 104u, 105u, 106u, 139u, 140u, 141u, 1119u, 1120u, 1121u})
        cases.push_back({23, h, 1, Content::Sparse});
    for (Content content : {Content::White, Content::Black, Content::Text, Content::Random})
        cases.push_back({200, 150, 1, content});
    // Every depth the module writes, with several stripes.
    for (uint32_t P : {1u, 2u, 3u, 4u, 8u, 12u, 16u, 24u, 32u}) {
        cases.push_back({37, 41, P, Content::Random});
        cases.push_back({37, 41, P, Content::Sparse});
        cases.push_back({16, 9, P, Content::Black});
    }
    return cases;
}

class SyntheticRoundTrip : public KernelTest, public ::testing::WithParamInterface<SyntheticCase> {};

TEST_P(SyntheticRoundTrip, SameImageBack) {
    const SyntheticCase& c = GetParam();
    SaveSource source;
    source.image = makeImage(c, c.width * 131 + c.height * 7 + c.P);
    source.hostByte = 0x5C;
    checkRoundTrip(source);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, SyntheticRoundTrip, ::testing::ValuesIn(singleLayerCases()),
                         [](const ::testing::TestParamInfo<SyntheticCase>& info) { return describe(info.param); });

using RoundTrip = KernelTest;

struct SettingsCase {
    const char* what;
    EncoderSettings settings;
    uint32_t atMoves;  // ATMOVE segments the file must hold
};

class WithSettings : public KernelTest, public ::testing::WithParamInterface<SettingsCase> {};

// The encoder moves the adaptive pixel of periodicImage at line 9, a typical line (see
// the decision tests); the decoders must apply the move from that line on as it did.
TEST_P(WithSettings, DecodesAsCoded) {
    const SettingsCase& c = GetParam();
    SaveSource source;
    source.image = periodicImage(266, 40);
    RoundTripOptions options;
    options.settings = &c.settings;
    const Bytes file = checkRoundTrip(source, options);
    uint32_t moves = 0;
    for (const FileMarker& m : scanMarkers(file)) {
        if (m.code != 0x06) continue;
        ++moves;
        EXPECT_EQ(m.value, 9u);
        EXPECT_EQ(m.tx, 8);
    }
    EXPECT_EQ(moves, c.atMoves) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithSettings,
    ::testing::Values(SettingsCase{"ATMOVE on a typical line", {OPT_TPDON | OPT_TPBON, 8, 10}, 1},
                      SettingsCase{"two-line template", {OPT_LRLTWO | OPT_TPBON, 8, 10}, 1},
                      SettingsCase{"without typical prediction", {0, 8, 10}, 1},
                      SettingsCase{"MX 0", {OPT_TPDON | OPT_TPBON, 0, 10}, 0},
                      SettingsCase{"stripes of 9 lines never decide", {OPT_TPBON, 8, 9}, 0},
                      SettingsCase{"stripes of one line: the second has no line two above", {OPT_TPBON, 8, 1}, 0},
                      SettingsCase{"one stripe for the image", {OPT_TPBON, 8, 40}, 1}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return testName(info.param.what); });

// Sixteen rows of vertical stripes of period n (n / 2 black, n / 2 white) make the
// encoder move the adaptive pixel to offset n (in the lowest layer of a one-layer
// file, in the full-size layer of a two-layer one); below them sparse dots leave white
// bytes whose only black neighbour may be the moved adaptive pixel (up to 32 pixels
// back) or a pixel just outside the byte, where coding the byte in one step would be
// wrong. Both templates.
TEST_F(RoundTrip, WhiteBytesBesideTheMovedAdaptivePixel) {
    struct Case {
        uint32_t period;  // also MX
        uint32_t layers;
    };
    // The differential layer's default place (x - 1, y - 1) agrees too often with
    // stripes of period 32 for a move, so its largest case is 24.
    const Case cases[] = {{8, 0}, {8, 2}, {32, 0}, {24, 2}};
    for (const Case& c : cases) {
        for (const uint8_t options : {uint8_t(OPT_TPDON | OPT_TPBON), uint8_t(OPT_LRLTWO | OPT_TPDON | OPT_TPBON)}) {
            SCOPED_TRACE(testing::Message() << "period " << c.period << " options " << int(options) << " layers "
                                            << c.layers);
            const EncoderSettings settings{options, uint8_t(c.period), 80};
            SaveSource source;
            source.image = randomImage(266, 80, 1, 77 + c.layers + c.period, 0.01);
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 266; ++x) source.image.at(x, y) = x % c.period < c.period / 2 ? 1 : 0;
            source.requestedLayers = c.layers;
            source.requestedSize[0] = 266;
            source.requestedSize[1] = 80;
            RoundTripOptions roundTrip;
            roundTrip.settings = &settings;
            const Bytes file = checkRoundTrip(source, roundTrip);
            uint32_t moves = 0;
            for (const FileMarker& m : scanMarkers(file)) moves += m.code == 0x06 && m.tx == c.period ? 1 : 0;
            EXPECT_GE(moves, 1u);
        }
    }
}

TEST_F(RoundTrip, DarkFirstEntryWithoutReductionIsStoredAsItIs) {
    SaveSource source;
    source.image = textLikeImage(120, 90, 3);
    source.palette = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
    checkRoundTrip(source);
}

TEST_F(RoundTrip, RowLengthShorterThanTheRow) {
    // lineInfo reports fewer bytes than a row needs: the rest of the row is taken as 0.
    SaveSource source;
    source.image = blankImage(40, 20, 1, 1);
    source.rowBytesReported = 3;
    Image expected = source.image;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 24; x < 40; ++x) expected.at(x, y) = 0;
    const std::string name = "mem:short-rows";
    SaveSource check;
    check.image = expected;
    const Bytes shortRows = checkRoundTrip(check);
    // The file of the full image with the row cut short equals the file of the cut image.
    SaveSource cut;
    cut.image = source.image;
    cut.rowBytesReported = 3;
    cut.prepare(name);
    EXPECT_EQ(jbigModule().fltSave(&cut.request), FLT_SUCCESS);
    EXPECT_EQ(getMemFile(name), shortRows);
    removeMemFile(name);
}

}  // namespace
