// The lowest-layer stripe decoder: the adaptive pixel at every offset, typical
// prediction across stripes and restarts, and the stripe decoder's own calling rules.
#include <gtest/gtest.h>

#include <cstring>

#include "format/header.h"
#include "format/markers.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

class LowestLayer : public KernelTest {};

// ATMOVE entries for stripes 0, 1 and 3, including row 0 of a stripe and two entries
// for one row (the later wins).
std::vector<AtMoveEntry> movesTo(int8_t tx) {
    return {
        {0, 0, 0, 0, tx},
        {1, 0, 0, 2, 0},
        {1, 0, 0, 2, tx},
        {3, 0, 0, 1, int8_t(tx > 0 ? tx - 1 : tx + 1)},
    };
}

TEST_F(LowestLayer, AdaptivePixelAtEveryOffset) {
    // Offsets the three-line formulas cover (3..32), those they do not (1, 2 and
    // negative ones, which take the decoded pixel x - tx or 0), and the same for the
    // two-line template (5..32 covered; 1..4 and negative ones not).
    const Image image = noiseImage(70, 24, 1, 17, 90);
    for (bool twoLine : {false, true}) {
        for (int tx : {1, 2, 3, 4, 5, 8, 16, 31, 32, -1, -2, -7, -32}) {
            SCOPED_TRACE(std::string(twoLine ? "two-line" : "three-line") + ", tx " + std::to_string(tx));
            EncodeSettings settings;
            settings.options = uint8_t(OPT_TPBON | (twoLine ? OPT_LRLTWO : 0));
            settings.mx = 32;
            settings.L0 = 5;
            settings.atMoves = movesTo(int8_t(tx));
            const EncodedFile encoded = encodeTestFile(image, settings);
            const StreamRun whole = decodeStream(encoded.bytes, blocksOf(1024));
            ASSERT_EQ(whole.status, FLT_SUCCESS);
            EXPECT_TRUE(finalImage(whole.log, 70, 24, 1) == image);
            expectSameRows(decodeStream(encoded.bytes, blocksOf(1)).log, whole.log);
        }
    }
}

TEST_F(LowestLayer, TheAdaptivePixelMatters) {
    // The same file with its first ATMOVE changed from tx 2 to tx 3 decodes differently:
    // the offset is really used.
    const Image image = noiseImage(64, 10, 1, 5, 100);
    EncodeSettings settings;
    settings.mx = 8;
    settings.L0 = 10;
    settings.atMoves = {{0, 0, 0, 0, 2}};
    Bytes file = encodeTestFile(image, settings).bytes;
    const size_t move = streamStart(file);
    ASSERT_EQ(file[move + 1], MARKER_ATMOVE);
    ASSERT_EQ(file[move + 6], 2);
    EXPECT_TRUE(finalImage(decodeStream(file, blocksOf(1024)).log, 64, 10, 1) == image);
    file[move + 6] = 3;
    const StreamRun changed = decodeStream(file, blocksOf(1024));
    bool same = changed.status == FLT_SUCCESS && changed.log.rows.size() == 10;
    for (uint32_t y = 0; same && y < 10; ++y) same = changed.log.rows[y].bytes == packRow(image, y);
    EXPECT_FALSE(same);
}

TEST_F(LowestLayer, TypicalRowsAcrossStripesAndRestarts) {
    // Bands of repeated and blank rows that cross stripe boundaries, with an SDRST
    // after some stripes (the row after it is compared with a blank row).
    const Image image = strokeImage(45, 40, 1, 3);
    for (bool twoLine : {false, true}) {
        for (uint32_t L0 : {1u, 2u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(L0) + (twoLine ? " two-line" : " three-line"));
            EncodeSettings settings;
            settings.options = uint8_t(OPT_TPBON | (twoLine ? OPT_LRLTWO : 0));
            settings.L0 = L0;
            settings.sdrst = [](uint32_t stripe, uint32_t, uint32_t) { return stripe % 3 == 1; };
            const EncodedFile encoded = encodeTestFile(image, settings);
            const StreamRun run = decodeStream(encoded.bytes, blocksOf(1));
            ASSERT_EQ(run.status, FLT_SUCCESS);
            EXPECT_TRUE(finalImage(run.log, 45, 40, 1) == image);
        }
    }
}

TEST_F(LowestLayer, BlankFirstRowIsTypical) {
    // With TPBON, an image whose first rows are blank codes them as typical rows: the
    // whole file of a blank image is a few bytes per stripe at most.
    const Image blank = blankImage(300, 30, 1);
    EncodeSettings settings;
    settings.L0 = 10;
    const EncodedFile encoded = encodeTestFile(blank, settings);
    EXPECT_LT(encoded.bytes.size(), 20u + 3 * 4);
    const StreamRun run = decodeStream(encoded.bytes, blocksOf(1024));
    EXPECT_TRUE(finalImage(run.log, 300, 30, 1) == blank);
}

struct DirectStripe {
    BitmapDescriptor bitmap;
    RowLog log;
    CallbackRecord record{0, &log};
    LoadRequest request;
    DecoderState state;
    explicit DirectStripe(const Bytes& file) : bitmap(makeBitmap(headerXD(file), headerYD(file))) {
        log.recordBytes = file[BIH_P] * ((headerXD(file) + 7) / 8);
        request = makeLoadRequest("", &bitmap, &record, 0);
        EXPECT_EQ(setupDecoderFor(&state, file.data(), &request), FLT_SUCCESS);
    }
    ~DirectStripe() { freeDecoder(&state); }
};

TEST_F(LowestLayer, AWindowEndingWithAnEscapeStopsBeforeIt) {
    // halftone-default: FF 00 at file offset 165, inside the first stripe's data.
    const Bytes file = readFixture("halftone-default");
    DirectStripe d(file);
    // Feed the stripes before the one that holds the pair.
    size_t stripeStart = streamStart(file);
    for (size_t next = findStripeEnd(file, stripeStart); next < 165; next = findStripeEnd(file, stripeStart)) {
        stripeStart = next + 2;
    }
    Bytes before(file.begin() + streamStart(file), file.begin() + stripeStart);
    uint32_t at = 0;
    ASSERT_EQ(feedDecoder(&d.state, before.data(), uint32_t(before.size()), &at),
              FLT_NEED_MORE);
    const uint32_t window = uint32_t(166 - stripeStart);  // ends with the 0xFF
    EXPECT_EQ(decodeStripeSingle(&d.state, file.data() + stripeStart, window), window - 1);
    const uint8_t stuff[] = {0xFF, 0x00};
    EXPECT_EQ(decodeStripeSingle(&d.state, stuff, 2), 2u);
    // The rest of the stream from just after the pair decodes the image.
    Bytes rest(file.begin() + 167, file.end());
    uint32_t position = 0;
    int32_t status = FLT_NEED_MORE;
    for (size_t at = 0; at < rest.size() && status == FLT_NEED_MORE;) {
        const uint32_t size = uint32_t(std::min<size_t>(1024, rest.size() - at));
        position = 0;
        status = feedDecoder(&d.state, rest.data() + at, size, &position);
        at += size;
    }
    EXPECT_EQ(status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(d.log, 200, 150, 1) == readExpectedImage("halftone-default"));
}

TEST_F(LowestLayer, TheEndMarkerFinishesTheStripeAndAFinishedStripeTakesNothing) {
    const Bytes file = readFixture("text-default");
    DirectStripe d(file);
    const uint8_t end[] = {MARKER_ESC, MARKER_SDNORM};
    // No data at all: the rows come from zero bits.
    EXPECT_EQ(decodeStripeSingle(&d.state, end, 2), 0u);
    EXPECT_EQ(d.state.stripeLine, 3u);
    EXPECT_EQ(d.state.column, 0u);
    DecoderState before;
    std::memcpy(&before, &d.state, sizeof before);
    const uint8_t data[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(decodeStripeSingle(&d.state, data, 3), 0u);
    EXPECT_EQ(decodeStripeSingle(&d.state, end, 2), 0u);
    EXPECT_EQ(std::memcmp(&before, &d.state, sizeof before), 0);
}

}  // namespace
