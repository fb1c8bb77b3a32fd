// The byte-stream input: marker segments collected across blocks and acted on,
// refused codes, NEWLEN, ATMOVE limits, ABORT, SDRST, and what lies around the
// stripe data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "format/header.h"
#include "format/markers.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

class Markers : public KernelTest {};

// text-default: 97 x 61, L0 = 3 (21 stripes), MX = 8, one plane, no palette segment.
const char* const kBase = "text-default";

// Offset just after the end marker of stripe data entity k (0-based).
size_t afterEntity(const Bytes& file, uint32_t k) {
    size_t at = streamStart(file);
    for (uint32_t i = 0; i <= k; ++i) at = findStripeEnd(file, at) + 2;
    return at;
}

Bytes withOptions(Bytes file, uint8_t set) {
    file[BIH_OPTIONS] |= set;
    return file;
}

Bytes atMove(uint32_t line, int8_t tx) {
    Bytes segment = markerSegment(MARKER_ATMOVE, be32(line));
    segment.push_back(uint8_t(tx));
    segment.push_back(0);
    return segment;
}

Bytes repeated(const Bytes& piece, uint32_t times) {
    Bytes out;
    for (uint32_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

TEST_F(Markers, SegmentsSplitAtAnyByteActAsWhole) {
    // NEWLEN (to the same height), a COMMENT whose text holds marker-like bytes, and
    // an ATMOVE for a row beyond the stripe, between stripes 0 and 1.
    Bytes comment = markerSegment(MARKER_COMMENT, be32(12));
    comment.insert(comment.end(), {0xFF, 0x02, 0xFF, 0xFF, 'x', 0xFF, 0x00, 0xFF, 0x04, 'y', 0xFF, 0x07});
    Bytes segments = markerSegment(MARKER_NEWLEN, be32(61));
    segments.insert(segments.end(), comment.begin(), comment.end());
    const Bytes move = atMove(1000, 3);
    segments.insert(segments.end(), move.begin(), move.end());
    const Bytes base = readFixture(kBase);
    const Bytes file = insertAt(withOptions(base, OPT_VLENGTH), afterEntity(base, 0), segments);

    const StreamRun whole = decodeStream(file, blocksOf(1024));
    ASSERT_EQ(whole.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(whole.log, 97, 61, 1) == readExpectedImage(kBase));
    const uint32_t streamBytes = uint32_t(file.size()) - streamStart(file);
    for (uint32_t cut = 1; cut < streamBytes; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const StreamRun split = decodeStream(file, firstBlockThen(cut));
        ASSERT_EQ(split.status, FLT_SUCCESS);
        ASSERT_TRUE(sameRows(split.log, whole.log));
    }
    expectSameRows(decodeStream(file, blocksOf(1)).log, whole.log);
}

TEST_F(Markers, StuffPairSplitByABlockBoundaryIsOneDataByte) {
    // halftone-default has FF 00 at file offset 165, inside stripe data.
    const Bytes file = readFixture("halftone-default");
    ASSERT_EQ(file[165], 0xFF);
    ASSERT_EQ(file[166], 0x00);
    const uint32_t cut = 165 + 1 - streamStart(file);  // the first block ends with the ESC
    const StreamRun split = decodeStream(file, firstBlockThen(cut));
    EXPECT_EQ(split.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(split.log, 200, 150, 1) == readExpectedImage("halftone-default"));
}

TEST_F(Markers, CommentOfLengthZeroSkipsNothing) {
    const Bytes base = readFixture(kBase);
    const Bytes file = insertAt(base, afterEntity(base, 3), markerSegment(MARKER_COMMENT, be32(0)));
    const StreamRun run = decodeStream(file, blocksOf(1024));
    EXPECT_EQ(run.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage(kBase));
}

TEST_F(Markers, CommentLongerThanTheBlockIsSkippedAcrossBlocks) {
    Bytes comment = markerSegment(MARKER_COMMENT, be32(3000));
    for (uint32_t i = 0; i < 3000; ++i) comment.push_back(uint8_t(i % 7 == 0 ? 0xFF : i));
    const Bytes base = readFixture(kBase);
    const Bytes file = insertAt(base, afterEntity(base, 5), comment);
    for (uint32_t block : {1u, 100u, 1024u}) {
        const StreamRun run = decodeStream(file, blocksOf(block));
        EXPECT_EQ(run.status, FLT_SUCCESS) << block;
        EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage(kBase)) << block;
    }
}

TEST_F(Markers, UnknownCodesAreRefused) {
    const Bytes base = readFixture(kBase);
    for (uint8_t code : {0x01, 0x08, 0x80, 0xFF}) {
        SCOPED_TRACE(int(code));
        const Bytes file = insertAt(base, afterEntity(base, 2), {MARKER_ESC, code});
        const StreamRun run = decodeStream(file, blocksOf(1024));
        EXPECT_EQ(run.status, FLT_ERR_DATA);
        EXPECT_EQ(run.log.rows.size(), 9u);  // the three stripes before it
        EXPECT_EQ(loadThroughModule(file).result, FLT_ERR_DATA);
    }
}

TEST_F(Markers, AbortEndsTheImageAndTheLoadSucceeds) {
    const Bytes base = readFixture(kBase);
    const Bytes file = insertAt(base, afterEntity(base, 4), {MARKER_ESC, MARKER_ABORT});
    const StreamRun run = decodeStream(file, blocksOf(1024));
    EXPECT_EQ(run.status, FLT_ABORTED);
    EXPECT_EQ(run.log.rows.size(), 15u);
    const LoadRun load = loadThroughModule(file);
    EXPECT_EQ(load.result, FLT_SUCCESS);
    expectSameRows(load.log, run.log);
}

TEST_F(Markers, NewlenNeedsVlengthAndNoGreaterHeight) {
    const Bytes base = readFixture(kBase);
    struct Case {
        uint32_t height;
        bool vlength;
        int32_t status;
    };
    const Case cases[] = {
        {61, true, FLT_SUCCESS},     // the same height
        {62, true, FLT_ERR_DATA},    // higher than the current one
        {61, false, FLT_ERR_DATA},   // VLENGTH clear
        {0, true, FLT_ERR_DATA},     // no rows at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + (c.vlength ? " with VLENGTH" : " without VLENGTH"));
        const Bytes file = insertAt(c.vlength ? withOptions(base, OPT_VLENGTH) : base, afterEntity(base, 1),
                                    markerSegment(MARKER_NEWLEN, be32(c.height)));
        const StreamRun run = decodeStream(file, blocksOf(1024));
        EXPECT_EQ(run.status, c.status);
        if (c.status == FLT_SUCCESS) {
            EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage(kBase));
        }
    }
}

TEST_F(Markers, NewlenShortensTheImage) {
    // 39 rows: 13 stripes of 3; the image ends with the SDNORM of stripe 12.
    const Bytes base = readFixture(kBase);
    const Bytes file =
        insertAt(withOptions(base, OPT_VLENGTH), afterEntity(base, 2), markerSegment(MARKER_NEWLEN, be32(39)));
    const StreamRun run = decodeStream(file, blocksOf(1024));
    EXPECT_EQ(run.status, FLT_SUCCESS);
    ASSERT_EQ(run.log.rows.size(), 39u);
    EXPECT_EQ(run.log.rows[38].flags, FLT_ROW_FIRST_PASS | FLT_ROW_FINAL_PASS | FLT_ROW_BOTTOM);
    const Image expected = readExpectedImage(kBase);
    const Image got = finalImage(run.log, 97, 39, 1);
    for (uint32_t y = 0; y < 39; ++y)
        for (uint32_t x = 0; x < 97; ++x) ASSERT_EQ(got.at(x, y), expected.at(x, y)) << x << "," << y;
}

TEST_F(Markers, SixtyFourAtMovesPerStripe) {
    // ATMOVE for a row the stripe does not have, tX 0: no effect on the pixels.
    const Bytes base = readFixture(kBase);
    const Bytes moves64 = repeated(atMove(1000, 0), 64);
    const Bytes ok = insertAt(base, streamStart(base), moves64);
    EXPECT_EQ(decodeStream(ok, blocksOf(1024)).status, FLT_SUCCESS);
    const Bytes tooMany = insertAt(base, streamStart(base), repeated(atMove(1000, 0), 65));
    EXPECT_EQ(decodeStream(tooMany, blocksOf(1024)).status, FLT_ERR_DATA);
    // The count starts again after each stripe end.
    const Bytes again = insertAt(ok, afterEntity(ok, 0), moves64);
    const StreamRun run = decodeStream(again, blocksOf(1024));
    EXPECT_EQ(run.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 97, 61, 1) == readExpectedImage(kBase));
}

TEST_F(Markers, AtMoveOffsetWithinMx) {
    const Bytes base = readFixture(kBase);  // MX = 8
    struct Case {
        int8_t tx;
        int32_t status;
    };
    for (const Case& c : {Case{8, FLT_SUCCESS}, Case{-8, FLT_SUCCESS}, Case{9, FLT_ERR_DATA}, Case{-9, FLT_ERR_DATA}}) {
        SCOPED_TRACE(int(c.tx));
        const Bytes file = insertAt(base, afterEntity(base, 0), atMove(1000, c.tx));
        EXPECT_EQ(decodeStream(file, blocksOf(1024)).status, c.status);
    }
}

TEST_F(Markers, BytesAfterTheLastStripeAreNotRead) {
    const Bytes base = readFixture(kBase);
    Bytes file = base;
    file.insert(file.end(), {0x12, 0x34, 0xFF, 0x01, 0x56});
    const StreamRun run = decodeStream(file, blocksOf(1024));
    EXPECT_EQ(run.status, FLT_SUCCESS);
    EXPECT_EQ(run.consumed, base.size() - streamStart(base));
    EXPECT_EQ(loadThroughModule(file).result, FLT_SUCCESS);
}

TEST_F(Markers, CodedBytesLeftAfterTheStripesLastRowAreRefused) {
    EncodeSettings settings;
    settings.L0 = 8;
    const EncodedFile encoded = encodeTestFile(noiseImage(40, 16, 1, 3), settings);
    const size_t end = findStripeEnd(encoded.bytes, streamStart(encoded.bytes));
    const Bytes file = insertAt(encoded.bytes, end, Bytes(8, 0x55));
    EXPECT_EQ(decodeStream(file, blocksOf(1024)).status, FLT_ERR_DATA);
    EXPECT_EQ(decodeStream(encoded.bytes, blocksOf(1024)).status, FLT_SUCCESS);
}

TEST_F(Markers, EachStripeIsDeliveredWhenItEnds) {
    // D = 0, P = 1, YD = 100, L0 = 32: rows 0-31, 32-63, 64-95 and 96-99.
    EncodeSettings settings;
    settings.L0 = 32;
    const EncodedFile encoded = encodeTestFile(strokeImage(40, 100, 1, 5), settings);
    // Rows delivered by each feedDecoder call that delivered any.
    size_t delivered = 0;
    std::vector<size_t> groups;
    StreamOptions options;
    options.answer = [&](const DeliveredRow&) {
        ++delivered;
        return 1;
    };
    size_t lastCount = 0;
    options.afterFeed = [&](const DecoderState&) {
        if (delivered != lastCount) groups.push_back(delivered - lastCount);
        lastCount = delivered;
    };
    const StreamRun run = decodeStream(encoded.bytes, blocksOf(1), options);
    EXPECT_EQ(run.status, FLT_SUCCESS);
    EXPECT_EQ(groups, (std::vector<size_t>{32, 32, 32, 4}));
    ASSERT_EQ(run.log.rows.size(), 100u);
    for (uint32_t y = 0; y < 100; ++y) {
        uint32_t flags = FLT_ROW_FIRST_PASS | FLT_ROW_FINAL_PASS;
        if (y == 0) flags |= FLT_ROW_TOP;
        if (y == 99) flags |= FLT_ROW_BOTTOM;
        EXPECT_EQ(run.log.rows[y].y, y);
        EXPECT_EQ(run.log.rows[y].flags, flags);
    }
    EXPECT_TRUE(finalImage(run.log, 40, 100, 1) == encoded.layers[0]);
}

// Feeds the stream of file up to (and including) stream byte `until` and returns
// nothing; the state stays set up for inspection.
// SDRST after stripe 1 and SDNORM after stripe 0; each end marker turned into the
// other changes what the stripes after it decode to (the statistics they were coded
// with are gone, or are kept where they were cleared) and nothing before it.
TEST_F(Markers, SdrstClearsTheStatisticsAndSdnormKeepsThem) {
    EncodeSettings settings;
    settings.L0 = 4;
    settings.sdrst = [](uint32_t stripe, uint32_t, uint32_t) { return stripe == 1; };
    const EncodedFile encoded = encodeTestFile(noiseImage(64, 16, 1, 11), settings);
    const Image& image = encoded.layers[0];
    const StreamRun run = decodeStream(encoded.bytes, blocksOf(1024));
    EXPECT_EQ(run.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 64, 16, 1) == image);

    const size_t afterFirst = findStripeEnd(encoded.bytes, streamStart(encoded.bytes)) + 2;
    const size_t afterSecond = findStripeEnd(encoded.bytes, afterFirst) + 2;
    ASSERT_EQ(encoded.bytes[afterFirst - 1], MARKER_SDNORM);
    ASSERT_EQ(encoded.bytes[afterSecond - 1], MARKER_SDRST);
    struct Swap {
        size_t at;
        uint8_t marker;
        uint32_t firstRowChanged;
    };
    for (const Swap& swap : {Swap{afterFirst - 1, MARKER_SDRST, 4}, Swap{afterSecond - 1, MARKER_SDNORM, 8}}) {
        SCOPED_TRACE(swap.firstRowChanged);
        Bytes file = encoded.bytes;
        file[swap.at] = swap.marker;
        const StreamRun other = decodeStream(file, blocksOf(1024));
        bool allAsCoded = other.status == FLT_SUCCESS && other.log.rows.size() == image.height;
        for (const DeliveredRow& row : other.log.rows) {
            const bool asCoded = row.y < image.height && row.bytes == packRow(image, row.y);
            if (row.y < swap.firstRowChanged) {
                EXPECT_TRUE(asCoded) << "row " << row.y;
            }
            allAsCoded = allAsCoded && asCoded;
        }
        EXPECT_GE(other.log.rows.size(), swap.firstRowChanged);
        EXPECT_FALSE(allAsCoded);
    }
}

// A block of 64 KiB or more is consumed whole, wherever its bytes lie: behind a COMMENT
// that brings the stream to exactly 65536 bytes and beyond, and inside a stripe whose
// coded data alone is longer than 65535 bytes.
TEST_F(Markers, BlocksOf64KiBAndMoreAreConsumedWhole) {
    const Bytes base = readFixture(kBase);
    const uint32_t baseStream = uint32_t(base.size()) - streamStart(base);
    struct Case {
        Bytes file;
        Image expected;
    };
    std::vector<Case> cases;
    for (const uint32_t stream : {65536u, 65537u, 131077u}) {
        const uint32_t text = stream - baseStream - 6;  // ESC COMMENT, a 4-byte length, the text
        Bytes comment = markerSegment(MARKER_COMMENT, be32(text));
        comment.resize(comment.size() + text, 'c');
        cases.push_back({insertAt(base, afterEntity(base, 0), comment), readExpectedImage(kBase)});
    }
    // Noise in one stripe, without layers and as the upper layer of two.
    const Image noise = noiseImage(1280, 512, 1, 7);
    for (const uint8_t layers : {0, 1}) {
        EncodeSettings oneStripe;
        oneStripe.layers = layers;
        oneStripe.options = 0;
        oneStripe.L0 = 512 >> layers;
        cases.push_back({encodeTestFile(noise, oneStripe).bytes, noise});
        size_t longest = 0;
        const Bytes& file = cases.back().file;
        for (size_t at = streamStart(file), end; at < file.size(); at = end + 2) {
            end = findStripeEnd(file, at);
            longest = std::max(longest, end - at);
        }
        ASSERT_GT(longest, 65535u) << int(layers);
    }

    for (const Case& c : cases) {
        const uint32_t stream = uint32_t(c.file.size()) - streamStart(c.file);
        SCOPED_TRACE(stream);
        ASSERT_GE(stream, 65536u);
        const StreamRun whole = decodeStream(c.file, blocksOf(stream));
        EXPECT_EQ(whole.status, FLT_SUCCESS);
        EXPECT_EQ(whole.consumed, stream);
        EXPECT_TRUE(finalImage(whole.log, c.expected.width, c.expected.height, 1) == c.expected);
        const StreamRun blocks = decodeStream(c.file, blocksOf(1024));
        EXPECT_EQ(blocks.status, FLT_SUCCESS);
        expectSameRows(whole.log, blocks.log);
    }
}

TEST_F(Markers, FeedDecoderRefusesMissingInput) {
    const Bytes file = readFixture(kBase);
    RowLog log;
    CallbackRecord record{0, &log};
    BitmapDescriptor bitmap = makeBitmap(97, 61);
    LoadRequest request = makeLoadRequest("", &bitmap, &record, 0);
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, file.data(), &request), FLT_SUCCESS);
    uint32_t position = 0;
    const uint8_t byte = 0;
    EXPECT_EQ(feedDecoder(&state, nullptr, 10, &position), FLT_ERR_INVALID);
    EXPECT_EQ(feedDecoder(&state, &byte, 1, nullptr), FLT_ERR_INVALID);
    EXPECT_EQ(feedDecoder(&state, &byte, 0, &position), FLT_ERR_INVALID);
    // A position at the end of the block consumes nothing and asks for more.
    position = 1;
    EXPECT_EQ(feedDecoder(&state, &byte, 1, &position), FLT_NEED_MORE);
    EXPECT_EQ(position, 1);
    freeDecoder(&state);
}

}  // namespace
