// Row delivery: planes merged into packed P-bit pixels, the row numbers and flags,
// the callback's answer, and several planes under every stripe order.
#include <gtest/gtest.h>

#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel_test.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/jbig_files.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

class Delivery : public KernelTest {};

TEST_F(Delivery, MergePlanesPacksEachPixelMostSignificantPlaneFirst) {
    // Two planes, one byte each: plane 0 = 1000 0001, plane 1 = 1100 0000.
    const uint8_t plane0[] = {0x81};
    const uint8_t plane1[] = {0xC0};
    const uint8_t* rows[] = {plane0, plane1};
    uint8_t out[2] = {0xEE, 0xEE};
    ASSERT_EQ(mergePlanes(2, out, 2, rows, 1), FLT_SUCCESS);
    // Pixels: 3, 2, 0, 0, 0, 0, 0, 1 -> 11 10 00 00 | 00 00 00 01
    EXPECT_EQ(out[0], 0xE0);
    EXPECT_EQ(out[1], 0x01);

    // Three planes: a pixel of value 5 has bit 1 in planes 0 and 2.
    const uint8_t p0[] = {0x80}, p1[] = {0x00}, p2[] = {0x80};
    const uint8_t* three[] = {p0, p1, p2};
    uint8_t packed[3] = {};
    ASSERT_EQ(mergePlanes(3, packed, 3, three, 1), FLT_SUCCESS);
    EXPECT_EQ(packed[0], 0xA0);  // 101 000 00
    EXPECT_EQ(packed[1], 0x00);
    EXPECT_EQ(packed[2], 0x00);
}

TEST_F(Delivery, MergePlanesStopsAtTheOutputSize) {
    const uint8_t plane0[] = {0xFF, 0xFF};
    const uint8_t plane1[] = {0xFF, 0xFF};
    const uint8_t* rows[] = {plane0, plane1};
    uint8_t out[4] = {0, 0, 0x5A, 0x5A};
    ASSERT_EQ(mergePlanes(2, out, 2, rows, 2), FLT_SUCCESS);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x5A);  // untouched past outBytes
    EXPECT_EQ(mergePlanes(2, nullptr, 2, rows, 2), FLT_ERR_INVALID);
    EXPECT_EQ(mergePlanes(2, out, 2, nullptr, 2), FLT_ERR_INVALID);

    // More than eight planes take the pixel-by-pixel path: it stops there too.
    const uint8_t ones[] = {0xFF};
    const uint8_t* nine[9] = {ones, ones, ones, ones, ones, ones, ones, ones, ones};
    uint8_t wide[3] = {0, 0, 0x5A};
    ASSERT_EQ(mergePlanes(9, wide, 2, nine, 1), FLT_SUCCESS);
    EXPECT_EQ(wide[0], 0xFF);
    EXPECT_EQ(wide[1], 0xFF);
    EXPECT_EQ(wide[2], 0x5A);
}

int32_t countRow(void* context, const uint8_t*, uint32_t, uint32_t) {
    ++*static_cast<uint32_t*>(context);
    return 1;
}

// A state without planes, without its delivery row or room in it, or without its plane
// memory delivers nothing.
TEST_F(Delivery, StatesThatCannotDeliverAreRefused) {
    struct Case {
        const char* what;
        uint8_t P;
        uint32_t rowBytes;  // of the delivery row; 0: none
    };
    const Case cases[] = {
        {"no planes", 0, 8},
        {"no delivery row", 1, 0},
        {"a delivery row shorter than the row", 2, 1},
        {"no plane memory", 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t rows = 0;
        uint8_t row[8] = {};
        DecoderState state{};
        state.D = 0;
        state.P = c.P;
        state.XD = state.YD = state.L0 = 8;
        state.sink = RowSink{countRow, &rows, 8, 8, 0};
        state.deliveryRow = c.rowBytes != 0 ? row : nullptr;
        state.deliveryBytes = c.rowBytes;
        EXPECT_EQ(deliverLines(&state, 1, 0, ROW_FINAL_PASS), FLT_ERR_DATA);
        EXPECT_EQ(rows, 0u);
    }
}

// A bitmap whose merged row would not fit the address space: the delivery row is
// sized at setup, which refuses it before it takes any block.
TEST_F(Delivery, ARowBeyondTheAddressSpaceIsRefusedAtSetup) {
    HeaderFields h;
    h.D = 0;
    h.P = 16;
    h.options = 0;
    h.XD = h.YD = h.L0 = 8;
    uint32_t rows = 0;
    const RowSink sink{countRow, &rows, 0xFFFFFFF0u, 8, 0};  // sixteen planes, 2^32 - 16 pixels
    const uint32_t allocs = krnTestCounts().allocs;
    DecoderState state;
    EXPECT_EQ(setupDecoder(&state, headerBytes(h).data(), &sink), FLT_ERR_NOMEM);
    EXPECT_EQ(krnTestCounts().allocs, allocs);
    EXPECT_EQ(rows, 0u);
}

TEST_F(Delivery, RowsArePackedForEveryDepth) {
    // Widths that end inside a byte, so padding pixels and bits are exercised.
    for (uint32_t P : {1u, 2u, 8u, 12u, 16u}) {
        SCOPED_TRACE("P = " + std::to_string(P));
        const Image image = noiseImage(11, 7, P, P * 7);
        EncodeSettings settings;
        settings.L0 = 3;
        const EncodedFile encoded = encodeTestFile(image, settings);
        const StreamRun run = decodeStream(encoded.bytes, blocksOf(1024));
        ASSERT_EQ(run.status, FLT_SUCCESS);
        ASSERT_EQ(run.log.rows.size(), 7u);
        for (uint32_t y = 0; y < 7; ++y) {
            const Bytes expected = packRow(image, y);
            const DeliveredRow& row = run.log.rows[y];
            ASSERT_EQ(row.y, y);
            // P * ceil(11 / 8) = 2P bytes: the packed row, then zero bits.
            ASSERT_EQ(row.bytes.size(), 2 * P);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row.bytes.begin())) << "row " << y;
            for (size_t i = expected.size(); i < row.bytes.size(); ++i) EXPECT_EQ(row.bytes[i], 0) << "row " << y;
        }
    }
}

TEST_F(Delivery, TwoPlanesUnderOrderThreeMergeEachStripe) {
    // Plane 0 = 1 and plane 1 = 0 is the value 1.
    Image image = blankImage(16, 6, 2);
    image.at(3, 2) = 1;
    image.at(4, 2) = 2;
    image.at(5, 5) = 3;
    EncodeSettings settings;
    settings.L0 = 2;
    const StreamRun run = decodeStream(encodeTestFile(image, settings).bytes, blocksOf(1));
    ASSERT_EQ(run.status, FLT_SUCCESS);
    EXPECT_TRUE(finalImage(run.log, 16, 6, 2) == image);
}

TEST_F(Delivery, SeveralPlanesDecodeUnderEveryOrder) {
    // Order 0 and 2 code all stripes of a plane before the next plane: each stripe is
    // delivered when the last plane's stripe ends, merged with the same stripe of
    // the other planes.
    const Image image = strokeImage(37, 29, 3, 9);
    for (uint8_t order : {0, 2, 3}) {
        SCOPED_TRACE("Order " + std::to_string(order));
        EncodeSettings settings;
        settings.order = order;
        settings.L0 = 4;
        const EncodedFile encoded = encodeTestFile(image, settings);
        for (uint32_t block : {1u, 1024u}) {
            const StreamRun run = decodeStream(encoded.bytes, blocksOf(block));
            ASSERT_EQ(run.status, FLT_SUCCESS);
            EXPECT_TRUE(finalImage(run.log, 37, 29, 3) == image);
            // Rows in order, each once.
            for (uint32_t y = 0; y < run.log.rows.size(); ++y) EXPECT_EQ(run.log.rows[y].y, y);
        }
    }
}

TEST_F(Delivery, FixturesOfOrderZeroAndTwoDeliverTheRightPixels) {
    for (const char* name : {"gray4-order0", "gray4-order2"}) {
        SCOPED_TRACE(name);
        const StreamRun run = decodeStream(readFixture(name), blocksOf(1024));
        ASSERT_EQ(run.status, FLT_SUCCESS);
        EXPECT_TRUE(finalImage(run.log, 45, 33, 4) == readExpectedImage(name));
    }
}

TEST_F(Delivery, ACallbackAnswerOtherThanOneStopsOnlyThatStripe) {
    // L0 = 8: refusing row 5 drops rows 6 and 7; the next stripes come as usual.
    const Image image = strokeImage(24, 20, 1, 2);
    EncodeSettings settings;
    settings.L0 = 8;
    const EncodedFile encoded = encodeTestFile(image, settings);
    for (int32_t answer : {0, 2, -1}) {
        SCOPED_TRACE(answer);
        LoadOptions options;
        options.answer = [answer](const DeliveredRow& row) { return row.y == 5 ? answer : 1; };
        const LoadRun run = loadThroughModule(encoded.bytes, options);
        EXPECT_EQ(run.result, FLT_SUCCESS);
        std::vector<uint32_t> rows;
        for (const DeliveredRow& row : run.log.rows) rows.push_back(row.y);
        const std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
        EXPECT_EQ(rows, expected);
        for (const DeliveredRow& row : run.log.rows) {
            EXPECT_EQ(unpackRow(row.bytes.data(), 24, 1),
                      std::vector<uint32_t>(image.pixels.begin() + row.y * 24, image.pixels.begin() + row.y * 24 + 24));
        }
    }
}

TEST_F(Delivery, TheCallbackGetsTheRequestsValues) {
    const LoadRun run = loadThroughModule(readFixture("random-default"));
    ASSERT_EQ(run.result, FLT_SUCCESS);
    EXPECT_EQ(run.log.wrongArguments, 0u);
    for (const DeliveredRow& row : run.log.rows) EXPECT_EQ(row.rowCount, 1u);
}

}  // namespace
