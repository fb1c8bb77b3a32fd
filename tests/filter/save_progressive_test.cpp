// Progressive files through the entry points: every requested layer count and size,
// odd sizes, several depths, with typical prediction on and off and with
// deterministic prediction switched on; the one-bit palette normalisation; every
// layer loads to the reduced image. Their failure table is in save_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "format/header.h"
#include "tests/filter/round_trip.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_data.h"

namespace {

struct LayeredCase {
    const char* what;
    uint32_t width, height, P;
    uint32_t layers, reqWidth, reqHeight;
    uint32_t D, XD, YD;  // what the header must say
};

const LayeredCase LAYERED[] = {
    {"one layer at full size", 301, 257, 1, 1, 301, 257, 0, 301, 257},
    {"two layers", 301, 257, 1, 2, 301, 257, 1, 301, 257},
    {"three layers", 301, 257, 1, 3, 301, 257, 2, 301, 257},
    {"four layers", 301, 257, 1, 4, 301, 257, 3, 301, 257},
    {"five layers", 301, 257, 1, 5, 301, 257, 4, 301, 257},
    {"six layers, layer 0 of 10 x 9", 301, 257, 1, 6, 301, 257, 5, 301, 257},
    {"six layers of two planes", 301, 257, 2, 6, 301, 257, 5, 301, 257},
    {"four layers of eight planes", 130, 97, 8, 4, 130, 97, 3, 130, 97},
    {"three layers of two planes, even size", 128, 96, 2, 3, 128, 96, 2, 128, 96},
    {"half the width, height not given", 300, 200, 1, 1, 150, 0, 0, 150, 100},
    {"requested size above the bitmap: clamped", 90, 70, 1, 2, 1000, 1000, 1, 90, 70},
    {"three layers of 40 x 40", 40, 40, 1, 3, 40, 40, 2, 40, 40},
    {"a quarter size with one layer", 203, 141, 1, 1, 51, 36, 0, 51, 36},
    {"a quarter size with three layers", 203, 141, 2, 3, 51, 36, 2, 51, 36},
    {"height only, an eighth", 517, 389, 1, 2, 0, 49, 1, 65, 49},
    {"odd sizes, 8 x 8 at layer 0", 57, 29, 1, 3, 57, 29, 2, 57, 29},
    {"odd width and height, eight planes reduced", 99, 77, 8, 2, 50, 39, 1, 50, 39},
};

// The layers and size a save is asked for.
void requestLayers(SaveSource& source, uint32_t layers, uint32_t width, uint32_t height) {
    source.requestedLayers = layers;
    source.requestedSize[0] = width;
    source.requestedSize[1] = height;
}

// How the layered cases are coded: through fltSave, or through the save sequence with
// other options (deterministic prediction is decoded with this module's table).
struct Coding {
    const char* what;
    bool throughModule;
    EncoderSettings settings;
    uint32_t seed;
};

const Coding CODINGS[] = {
    {"through fltSave", true, {}, 11},
    {"without typical prediction", false, {OPT_TPBON, 8, 0}, 12},
    {"with deterministic prediction", false, {OPT_TPDON | OPT_TPBON | OPT_DPON, 8, 0}, 13},
    {"with deterministic prediction only", false, {OPT_DPON, 8, 0}, 14},
};

RoundTripOptions roundTripOf(const Coding& coding) {
    RoundTripOptions options;
    if (!coding.throughModule) options.settings = &coding.settings;
    options.ownDpTable = (coding.settings.options & OPT_DPON) != 0;
    return options;
}

class Layered : public KernelTest, public ::testing::WithParamInterface<std::tuple<LayeredCase, Coding>> {};

// The header's layer count and size, then every layer's pixels; and the same for an
// all-white image (every pair of lines typical).
TEST_P(Layered, EveryLayerLoads) {
    const auto& [c, coding] = GetParam();
    const RoundTripOptions options = roundTripOf(coding);
    SaveSource source;
    source.image = c.P == 1 ? textLikeImage(c.width, c.height, coding.seed)
                            : randomImage(c.width, c.height, c.P, coding.seed, 0.2);
    requestLayers(source, c.layers, c.reqWidth, c.reqHeight);
    source.hostByte = 0x21;
    const Bytes file = checkRoundTrip(source, options);
    ASSERT_GE(file.size(), BIH_SIZE);
    EXPECT_EQ(file[BIH_D], c.D) << c.what;
    EXPECT_EQ(readBE32(&file[BIH_XD]), c.XD) << c.what;
    EXPECT_EQ(readBE32(&file[BIH_YD]), c.YD) << c.what;

    SaveSource white;
    white.image = blankImage(c.width, c.height, c.P);
    requestLayers(white, c.layers, c.reqWidth, c.reqHeight);
    checkRoundTrip(white, options);
}

INSTANTIATE_TEST_SUITE_P(Cases, Layered, ::testing::Combine(::testing::ValuesIn(LAYERED), ::testing::ValuesIn(CODINGS)),
                         [](const ::testing::TestParamInfo<std::tuple<LayeredCase, Coding>>& info) {
                             return testName(std::get<0>(info.param).what) + "__" +
                                    testName(std::get<1>(info.param).what);
                         });

using Progressive = KernelTest;

// Layers of the corpus: a page and a halftoned photograph in four layers.
TEST_F(Progressive, CorpusInFourLayers) {
    for (const char* name : {"schematic.pbm", "photo_cluster.pbm"}) {
        SCOPED_TRACE(name);
        SaveSource source;
        source.image = readNetpbmImage(corpusPath(name));
        requestLayers(source, 4, source.image.width, source.image.height);
        checkRoundTrip(source);
        checkRoundTrip(source, roundTripOf(CODINGS[2]));
    }
}

TEST_F(Progressive, DeterministicPredictionSavesDecisions) {
    // The same layers with DP code fewer pixels, so the file is smaller.
    SaveSource source;
    source.image = readNetpbmImage(corpusPath("schematic.pbm"));
    requestLayers(source, 3, source.image.width, source.image.height);
    const Bytes plain = checkRoundTrip(source);
    const Bytes predicted = checkRoundTrip(source, roundTripOf(CODINGS[2]));
    EXPECT_LT(predicted.size(), plain.size());
    EXPECT_EQ(predicted[BIH_OPTIONS], 0x1C);
    EXPECT_EQ(plain[BIH_OPTIONS], 0x18);
}

struct PaletteCase {
    const char* what;
    Bytes palette;
    bool inverted;
};

class OneBitPalette : public KernelTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(OneBitPalette, NormalisedWhenReduced) {
    const PaletteCase& c = GetParam();
    SaveSource source;
    source.image = textLikeImage(90, 70, 5);
    source.palette = c.palette;
    requestLayers(source, 2, 90, 70);
    const Bytes file = checkRoundTrip(source);
    ASSERT_GE(file.size(), 38u);
    const Bytes written(file.begin() + 30, file.begin() + 38);
    if (c.inverted) {
        // White, then black, in the file and in the caller's record; fourth bytes kept.
        const Bytes expected{0xFF, 0xFF, 0xFF, c.palette[3], 0x00, 0x00, 0x00, c.palette[7]};
        EXPECT_EQ(written, expected);
        EXPECT_EQ(source.paletteAfter(), expected);
    } else {
        EXPECT_EQ(written, c.palette);
        EXPECT_EQ(source.paletteAfter(), c.palette);
    }
    // The stored pixels are the complement exactly when normalised: the same file
    // as for the complemented image with a white first entry.
    SaveSource other;
    other.image = c.inverted ? complementOf(source.image) : source.image;
    other.palette = source.paletteAfter();
    requestLayers(other, 2, 90, 70);
    EXPECT_EQ(checkRoundTrip(other), file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneBitPalette,
    ::testing::Values(PaletteCase{"black then white", {0x00, 0x00, 0x00, 0x09, 0xFF, 0xFF, 0xFF, 0x0A}, true},
                      PaletteCase{"mean 85 is dark", {0x00, 0x00, 0xFF, 0x00, 0x10, 0x20, 0x30, 0x00}, true},
                      PaletteCase{"mean 127 is not dark", {0x7E, 0x7F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
                      PaletteCase{"white then black", {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, false}),
    [](const ::testing::TestParamInfo<PaletteCase>& info) { return testName(info.param.what); });

TEST_F(Progressive, NoNormalisationWhenTheDepthFieldIsNotOne) {
    // The encoder takes the low 8 bits (one plane), the palette step the whole field.
    SaveSource source;
    source.image = textLikeImage(90, 70, 5);
    source.palette = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
    source.bitsPerPixel = 0x101;
    requestLayers(source, 2, 90, 70);
    checkRoundTrip(source);
    EXPECT_EQ(source.paletteAfter(), source.palette);
}

TEST_F(Progressive, DarkFirstEntryReducedToOneLayer) {
    // A quarter size in one layer (D 0, two halvings) is coded with resolution
    // reduction too, so a dark first entry is normalised.
    SaveSource source;
    source.image = textLikeImage(96, 80, 8);
    source.palette = {0x00, 0x00, 0x00, 0x31, 0xFF, 0xFF, 0xFF, 0x32};
    requestLayers(source, 1, 24, 20);
    const Bytes file = checkRoundTrip(source);
    ASSERT_GE(file.size(), 38u);
    EXPECT_EQ(file[BIH_D], 0);
    const Bytes whiteThenBlack{0xFF, 0xFF, 0xFF, 0x31, 0x00, 0x00, 0x00, 0x32};
    EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 38), whiteThenBlack);
    EXPECT_EQ(source.paletteAfter(), whiteThenBlack);
}

// Row y repeats the 8-pixel square wave 11110000 shifted left by 2y pixels: offset 8
// always agrees, offset 4 never, and the default position of the differential
// template, (x - 1, y - 1), a quarter of the time, so the first stripe of a
// differential layer moves the adaptive pixel to 8 once more than 2048 pixels are
// counted. 266 pixels wide, lines count 258 pixels: the move comes at line 8.
Image diagonalWave(uint32_t width, uint32_t height) {
    Image image = blankImage(width, height, 1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.at(x, y) = ((x + 2 * y) % 8) < 4 ? 1 : 0;
    return image;
}

TEST_F(Progressive, AtMoveInADifferentialLayer) {
    for (uint8_t options : {uint8_t(OPT_TPDON | OPT_TPBON), uint8_t(0), uint8_t(OPT_TPDON | OPT_DPON)}) {
        SCOPED_TRACE(::testing::Message() << "options " << int(options));
        SaveSource source;
        source.image = diagonalWave(266, 40);
        requestLayers(source, 2, 266, 40);
        // Layer 0 stripes of 5 lines (123 pixels counted each) never decide; layer 1
        // stripes have 10 lines.
        const EncoderSettings settings{options, 8, 5};
        RoundTripOptions roundTrip;
        roundTrip.settings = &settings;
        roundTrip.ownDpTable = (options & OPT_DPON) != 0;
        const Bytes file = checkRoundTrip(source, roundTrip);
        std::vector<FileMarker> moves;
        for (const FileMarker& m : scanMarkers(file))
            if (m.code == 0x06) moves.push_back(m);
        // Later stripes of layer 1 already use offset 8.
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].value, 8u);
        EXPECT_EQ(moves[0].tx, 8);
        // It leads the first entity of layer 1, which follows layer 0's 4 entities.
        uint32_t endsBefore = 0;
        for (const FileMarker& m : scanMarkers(file))
            if (m.code == 0x02 && m.offset < moves[0].offset) ++endsBefore;
        EXPECT_EQ(endsBefore, 4u);
    }
}

}  // namespace
