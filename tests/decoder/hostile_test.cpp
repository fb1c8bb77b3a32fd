// Hostile files (hostile/*.jbg, written by hostile/make_hostile.py): headers at their
// limits (D up to 255, 32 planes of 65535 pixels, Order 0 and 2 with many planes) and
// marker segments at odd moments (before the first stripe, inside coded data, NEWLEN
// that ends the image early, ATMOVE beyond the stripe or with offsets no encoder
// uses). Each loads through the module with the result the loader gives it, leaves no
// block or handle behind, delivers rows equal to the reference decoder's, and decodes
// the same wherever the blocks end.
#include <gtest/gtest.h>

#include <string>

#include "format/header.h"
#include "format/markers.h"
#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/test_encoder.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"

namespace {

class Hostile : public KernelTest {};

Bytes readHostile(const std::string& name) {
    return readHostFile(std::string(JBIG_HOSTILE_DIR) + "/" + name + ".jbg");
}

struct Case {
    const char* name;
    int32_t result;
    uint32_t finalRows;  // final-pass rows delivered
};

// The rows follow from the header and the markers: a stripe's rows are delivered when
// it ends, so rows delivered before a NEWLEN stand even when it cuts them off.
const Case kCases[] = {
    {"markers-after-header", FLT_SUCCESS, 30},
    {"sdrst-at-first-stripe", FLT_SUCCESS, 30},
    {"sdrst-every-stripe-layers", FLT_SUCCESS, 30},
    {"abort-first", FLT_SUCCESS, 0},
    {"newlen-before-first-stripe", FLT_SUCCESS, 10},
    {"newlen-mid-stripe", FLT_SUCCESS, 5},
    {"newlen-ends-image-before-current-stripe", FLT_SUCCESS, 32},
    {"newlen-zero", FLT_ERR_DATA, 0},
    {"newlen-layers-to-one-row", FLT_SUCCESS, 1},
    {"newlen-layers-mid-layer-order0", FLT_SUCCESS, 3},
    {"atmove-beyond-stripe", FLT_SUCCESS, 30},
    {"atmove-negative-and-small-offsets", FLT_SUCCESS, 30},
    {"atmove-two-line-small-offsets", FLT_SUCCESS, 30},
    {"atmove-after-stuff", FLT_SUCCESS, 30},
    {"layers-D16-order0", FLT_SUCCESS, 37},
    {"layers-D16-order2", FLT_SUCCESS, 37},
    {"layers-D16-order3", FLT_SUCCESS, 37},
    {"layers-D33-order0", FLT_SUCCESS, 37},
    {"layers-D33-order2", FLT_SUCCESS, 37},
    {"layers-D33-order3", FLT_SUCCESS, 37},
    {"layers-D255-order0", FLT_SUCCESS, 37},
    {"layers-D255-order2", FLT_SUCCESS, 37},
    {"layers-D255-order3", FLT_SUCCESS, 37},
    {"planes-P3-order0", FLT_SUCCESS, 21},
    {"planes-P3-order2", FLT_SUCCESS, 21},
    {"planes-P3-order0-layers", FLT_SUCCESS, 21},
    {"planes-P3-order2-layers", FLT_SUCCESS, 21},
    {"planes-P32-order0", FLT_SUCCESS, 21},
    {"planes-P32-order2", FLT_SUCCESS, 21},
    {"planes-P32-order0-layers", FLT_SUCCESS, 21},
    {"planes-P32-order2-layers", FLT_SUCCESS, 21},
    {"wide-P32", FLT_SUCCESS, 1},
    {"wide-P32-order0-layers", FLT_SUCCESS, 2},
};

TEST_F(Hostile, EachFileLoadsWithItsResultAndTheReferencePixels) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes file = readHostile(c.name);
        KernelLeakGuard guard;
        const LoadRun run = loadThroughModule(file);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(passRows(run.log, FLT_ROW_FIRST_PASS | FLT_ROW_FINAL_PASS).size() +
                      passRows(run.log, FLT_ROW_FINAL_PASS).size(),
                  c.finalRows);
        if (c.result != FLT_SUCCESS) continue;

        const ReferenceResult reference = referenceDecode(file);
        ASSERT_TRUE(reference.ok) << reference.error;
        const ReferenceImage& top = reference.layers.back();
        for (const DeliveredRow& row : run.log.rows) {
            if ((row.flags & FLT_ROW_FINAL_PASS) == 0 || row.y >= top.height) continue;
            const std::vector<uint32_t> got = unpackRow(row.bytes.data(), top.width, reference.planes);
            for (uint32_t x = 0; x < top.width; ++x) ASSERT_EQ(got[x], top.at(x, row.y)) << x << "," << row.y;
        }
    }
}

TEST_F(Hostile, WhereTheBlocksEndChangesNothing) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes file = readHostile(c.name);
        const StreamRun whole = decodeStream(file, blocksOf(1024));
        const StreamRun bytewise = decodeStream(file, blocksOf(1));
        EXPECT_EQ(bytewise.status, whole.status);
        expectSameRows(whole.log, bytewise.log);
        const uint32_t stream = uint32_t(file.size() - streamStart(file));
        for (uint32_t cut = 1; cut < stream && cut < 64; ++cut) {
            SCOPED_TRACE(cut);
            const StreamRun split = decodeStream(file, firstBlockThen(cut));
            EXPECT_EQ(split.status, whole.status);
            expectSameRows(whole.log, split.log);
        }
    }
}

// An ATMOVE inside a stripe's coded data ends that data: the stripe's remaining rows
// are decoded from zero bits before the segment is read, whether or not a block ends
// right before it, so the ATMOVE (meant for the row still to come) never applies.
TEST_F(Hostile, ASegmentInsideTheCodedDataEndsItWhereverTheBlockEnds) {
    // The last stripe (rows 8 to 11) keeps the first 10 bytes of its coded data.
    EncodeSettings settings;
    settings.L0 = 4;
    const EncodedFile encoded = encodeTestFile(randomImage(64, 12, 1, 5), settings);
    const Bytes& base = encoded.bytes;
    size_t at = streamStart(base);
    for (int k = 0; k < 2; ++k) at = findStripeEnd(base, at) + 2;
    const size_t end = findStripeEnd(base, at);
    ASSERT_GT(end - at, 20u);
    Bytes file(base.begin(), base.begin() + long(at + 10));
    const Bytes move = {0xFF, MARKER_ATMOVE, 0, 0, 0, 3, 5, 0};  // tX 5 from row 3 of the stripe
    file.insert(file.end(), move.begin(), move.end());
    file.insert(file.end(), base.begin() + long(end), base.end());

    const ReferenceResult reference = referenceDecode(file);
    ASSERT_TRUE(reference.ok) << reference.error;
    const StreamRun whole = decodeStream(file, blocksOf(1024));
    ASSERT_EQ(whole.status, FLT_SUCCESS);
    const Image image = finalImage(whole.log, 64, 12, 1);
    for (uint32_t y = 0; y < 12; ++y) {
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(image.at(x, y), reference.layers[0].at(x, y)) << x << "," << y;
    }
    for (size_t cut = at; cut <= at + 12; ++cut) {
        SCOPED_TRACE(cut);
        const StreamRun split = decodeStream(file, firstBlockThen(uint32_t(cut - streamStart(file))));
        EXPECT_EQ(split.status, FLT_SUCCESS);
        expectSameRows(whole.log, split.log);
    }
}

}  // namespace
