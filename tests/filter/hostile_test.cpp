// Hostile files (tests/data/hostile/*.jbg, written by make_hostile.py there): headers at their
// limits (D up to 255, 32 planes of 65535 pixels, Order 0 and 2 with many planes) and
// marker segments at odd moments (before the first stripe, inside coded data, NEWLEN
// that ends the image early, ATMOVE beyond the stripe or with offsets no encoder
// uses). Each loads through the module with the result the loader gives it, leaves no
// block or handle behind, delivers rows equal to the reference decoder's, and decodes
// the same wherever the blocks end.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "format/header.h"
#include "format/markers.h"
#include "kernel/kernel_test.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/test_encoder.h"

namespace {

class Hostile : public KernelTest {};

Bytes readHostile(const std::string& name) {
    return readHostFile(std::string(JBIG_HOSTILE_DIR) + "/" + name + ".jbg");
}

struct Case {
    const char* name;
    int32_t result;
    uint32_t finalRows;     // final-pass rows delivered
    bool reference = true;  // false: too large for the reference decoder's whole-image memory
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
    // Headers at the acceptance limits: the loader answers a refused header with a
    // read failure, the decoder's setup a header it cannot decode with its own code.
    {"limit-XD-65536", FLT_ERR_READ, 0},
    {"limit-YD-65536", FLT_ERR_READ, 0},
    {"limit-L0-65536", FLT_ERR_READ, 0},
    {"limit-XD1-YD1", FLT_SUCCESS, 1},
    {"limit-L0-equals-YD", FLT_SUCCESS, 30},
    {"limit-L0-255-above-YD", FLT_SUCCESS, 30},  // only the second-lowest bytes are compared
    {"limit-L0-256-above-YD", FLT_ERR_READ, 0},
    {"limit-P8", FLT_SUCCESS, 30},
    {"limit-P9", FLT_ERR_READ, 0},
    {"limit-P12", FLT_SUCCESS, 30},
    {"limit-P16", FLT_SUCCESS, 30},
    {"limit-P24", FLT_SUCCESS, 30},
    {"limit-P33", FLT_ERR_READ, 0},
    {"limit-MX32", FLT_SUCCESS, 30},
    {"limit-MX33", FLT_ERR_READ, 0},
    {"limit-MY1", FLT_ERR_READ, 0},
    {"limit-DL-above-D", FLT_ERR_READ, 0},
    {"limit-DL1-D1", FLT_ERR_UNSUPPORTED, 0},
    {"limit-order-SEQ", FLT_ERR_READ, 0},
    {"limit-order-SMID-alone", FLT_ERR_FORMAT, 0},
    {"limit-order-ILEAVE-alone", FLT_SUCCESS, 30},
    {"limit-options-bit7", FLT_ERR_READ, 0},
    {"limit-fill-byte", FLT_ERR_READ, 0},
    {"limit-DPON-layers", FLT_ERR_UNSUPPORTED, 0},
    // Huge declared sizes: what cannot be had is refused as no memory; one-row stripes
    // of the largest page load their three rows before the file ends.
    {"huge-P32-square", FLT_ERR_NOMEM, 0},
    {"huge-P4-order0-whole-planes", FLT_ERR_NOMEM, 0},
    {"huge-P32-layers", FLT_ERR_NOMEM, 0},
    {"huge-square-row-stripes", FLT_SUCCESS, 3, false},
    // A COMMENT's length may run past the end of the file: the rows before it stand.
    {"comment-endless-first", FLT_SUCCESS, 0},
    {"comment-endless-after-stripe", FLT_SUCCESS, 8},
    {"comment-empty", FLT_SUCCESS, 30},
    // A stripe holds at most 64 ATMOVEs; the count starts again with every stripe.
    {"atmove-flood-one-over", FLT_ERR_DATA, 0},
    {"atmove-flood-64-every-stripe", FLT_SUCCESS, 128},
    {"atmove-flood-10000", FLT_ERR_DATA, 0},
    // NEWLEN may only shorten the image, and only when the header allows it.
    {"newlen-above-YD", FLT_ERR_DATA, 0},
    {"newlen-equal-YD", FLT_SUCCESS, 30},
    {"newlen-twice-down", FLT_SUCCESS, 10},
    {"newlen-up-after-down", FLT_ERR_DATA, 8},
    {"newlen-without-VLENGTH", FLT_ERR_DATA, 0},
    {"newlen-after-image-end", FLT_SUCCESS, 30},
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
        if (c.result != FLT_SUCCESS || !c.reference) continue;

        // A file that ends before its image does is decoded by the reference as far as it goes.
        const ReferenceResult reference = referenceDecode(file);
        ASSERT_TRUE(reference.ok || reference.truncated) << reference.error;
        const Image& top = reference.layers.back();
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

// The hostile files that load, and the fixtures of the independent encoder: the files
// whose every cut and split below has a known answer.
std::vector<std::pair<std::string, Bytes>> filesThatLoad() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Case& c : kCases) {
        if (c.result == FLT_SUCCESS) files.emplace_back(c.name, readHostile(c.name));
    }
    for (const std::string& name : fixtureNames()) files.emplace_back(name, readFixture(name));
    return files;
}

TEST_F(Hostile, HugeHeadersAreRefusedBeforeAnyAllocation) {
    for (const char* name : {"huge-P32-square", "huge-P32-layers"}) {
        SCOPED_TRACE(name);
        const Bytes file = readHostile(name);
        krnTestReset();
        EXPECT_EQ(loadThroughModule(file).result, FLT_ERR_NOMEM);
        EXPECT_EQ(krnTestCounts().allocs, 0u);
    }
}

// A file cut anywhere in a marker segment (at its ESC, after it, inside its
// parameters) loads what came before the cut: the rows it delivers are the first
// rows the whole file delivers, and the load succeeds once the header (and for up
// to eight planes the ten bytes after it) is complete.
TEST_F(Hostile, CutAtEveryMarkerTheRowsBeforeStand) {
    uint32_t cuts = 0;
    for (const auto& [name, file] : filesThatLoad()) {
        if (file.size() > 20000) continue;  // the large page and photo: enough cuts elsewhere
        SCOPED_TRACE(name);
        const LoadRun whole = loadThroughModule(file);
        ASSERT_EQ(whole.result, FLT_SUCCESS);
        const uint32_t start = streamStart(file);
        const uint32_t planes = file[BIH_P];
        std::vector<uint32_t> markers;
        for (uint32_t at = start; at + 1 < file.size(); ++at) {
            if (file[at] == MARKER_ESC && file[at + 1] != MARKER_STUFF) markers.push_back(at);
        }
        // Files of many stripes: 64 of their markers, spread over the file; 8 for the
        // files of millions of pixels, whose every load takes a while.
        const uint64_t pixels = uint64_t(headerXD(file)) * headerYD(file) * planes;
        const size_t sample = pixels > (1u << 20) ? 8 : 64;
        const size_t step = markers.size() > sample ? markers.size() / sample : 1;
        for (size_t m = 0; m < markers.size(); m += step) {
            const uint32_t at = markers[m];
            for (uint32_t cut : {at, at + 1, at + 2, at + 5}) {
                if (cut >= file.size()) continue;
                SCOPED_TRACE(cut);
                ++cuts;
                KernelLeakGuard guard;
                const LoadRun part = loadThroughModule(Bytes(file.begin(), file.begin() + cut));
                const bool paletteHeadShort = planes <= 8 && cut < BIH_SIZE + 10;
                EXPECT_EQ(part.result, paletteHeadShort ? FLT_ERR_FORMAT : FLT_SUCCESS);
                EXPECT_TRUE(rowsBegin(whole.log, part.log));
            }
        }
    }
    EXPECT_GT(cuts, 1000u);
}

// Blocks that end right after every ESC of the stream, and blocks that end right
// before every one, split each STUFF and each marker segment: the rows are those of
// 1024-byte blocks.
TEST_F(Hostile, BlocksEndingAtEveryEscapeChangeNothing) {
    uint32_t stuffed = 0;
    for (const auto& [name, file] : filesThatLoad()) {
        SCOPED_TRACE(name);
        const uint32_t start = streamStart(file);
        const uint32_t total = uint32_t(file.size()) - start;
        // Bytes from offset up to and including the next ESC, or (before) up to it.
        // Captured under a name of its own: clang 14 refuses to capture a structured binding.
        auto toEscape = [&bytes = file, start, total](uint32_t offset, bool before) {
            for (uint32_t i = offset; i < total; ++i) {
                if (bytes[start + i] != MARKER_ESC) continue;
                if (!before) return i - offset + 1;
                if (i > offset) return i - offset;
            }
            return total - offset;
        };
        for (uint32_t i = start; i + 1 < file.size(); ++i) stuffed += file[i] == MARKER_ESC && file[i + 1] == MARKER_STUFF;
        const StreamRun whole = decodeStream(file, blocksOf(1024));
        for (bool before : {false, true}) {
            SCOPED_TRACE(before ? "blocks end before each ESC" : "blocks end after each ESC");
            const StreamRun split = decodeStream(file, [&](uint32_t offset) { return toEscape(offset, before); });
            EXPECT_EQ(split.status, whole.status);
            expectSameRows(whole.log, split.log);
        }
    }
    EXPECT_GT(stuffed, 500u);  // the split STUFF pairs are what this is about
}

// An ATMOVE inside a stripe's coded data ends that data: the stripe's remaining rows
// are decoded from zero bits before the segment is read, whether or not a block ends
// right before it, so the ATMOVE (meant for the row still to come) never applies.
TEST_F(Hostile, ASegmentInsideTheCodedDataEndsItWhereverTheBlockEnds) {
    // The last stripe (rows 8 to 11) keeps the first 10 bytes of its coded data.
    EncodeSettings settings;
    settings.L0 = 4;
    const EncodedFile encoded = encodeTestFile(noiseImage(64, 12, 1, 5), settings);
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
