// Files with several layers: display passes and their flags, stopping before a layer
// that does not fit, the differential stripe decoder resuming anywhere (also between
// the two pixels of a pair), typical and deterministic prediction, several planes
// under every order, and fault loops over a progressive load.
#include <gtest/gtest.h>

#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel_test.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/fault_loop.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

class Progressive : public KernelTest {};

// schematic-layers3: 1728 x 1256, D = 3; layers 216 x 157, 432 x 314, 864 x 628.
const char* const kSchematic = "schematic-layers3";

std::vector<Image> fixtureLayers(const std::string& name, uint32_t D) {
    std::vector<Image> layers;
    for (uint32_t d = 0; d <= D; ++d) layers.push_back(readExpectedImage(name, d == D ? -1 : int(d)));
    return layers;
}

// The rows of one delivered layer, checked against its image: every row once, in
// order, with the given pass bits and the top and bottom flags.
void expectPass(const std::vector<DeliveredRow>& rows, const Image& layer, uint32_t passBits) {
    ASSERT_EQ(rows.size(), layer.height);
    for (uint32_t y = 0; y < layer.height; ++y) {
        const DeliveredRow& row = rows[y];
        ASSERT_EQ(row.y, y);
        uint32_t flags = passBits;
        if (y == 0) flags |= FLT_ROW_TOP;
        if (y + 1 == layer.height) flags |= FLT_ROW_BOTTOM;
        ASSERT_EQ(row.flags, flags) << "row " << y;
        const std::vector<uint32_t> values = unpackRow(row.bytes.data(), layer.width, layer.P);
        for (uint32_t x = 0; x < layer.width; ++x) ASSERT_EQ(values[x], layer.at(x, y)) << x << "," << y;
    }
}

// The intermediate passes of the given layers, in that order, from the first delivered
// row on (the first of them flagged as the first pass); the count of rows they take.
size_t expectIntermediatePasses(const std::vector<DeliveredRow>& delivered, const std::vector<Image>& layers,
                                const std::vector<uint32_t>& order) {
    size_t at = 0;
    for (uint32_t d : order) {
        if (delivered.size() < at + layers[d].height) {
            ADD_FAILURE() << "layer " << d << " not delivered whole";
            return delivered.size();
        }
        const std::vector<DeliveredRow> rows(delivered.begin() + long(at),
                                             delivered.begin() + long(at + layers[d].height));
        expectPass(rows, layers[d], d == 0 ? FLT_ROW_FIRST_PASS : 0);
        at += layers[d].height;
    }
    return at;
}

TEST_F(Progressive, PassesAndTheirFlags) {
    const Bytes file = readFixture(kSchematic);
    const std::vector<Image> layers = fixtureLayers(kSchematic, 3);
    struct Case {
        int32_t requestedPasses;
        std::vector<uint32_t> passLayers;  // layers delivered before the final one
    };
    const Case cases[] = {{-1, {0, 1, 2}}, {0, {}}, {1, {}}, {2, {0}}, {3, {0, 1}}, {5, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("requestedPasses " + std::to_string(c.requestedPasses));
        LoadOptions options;
        options.requestedPasses = c.requestedPasses;
        const LoadRun run = loadThroughModule(file, options);
        ASSERT_EQ(run.result, FLT_SUCCESS);
        // Deliveries in layer order: the intermediate passes, then the final one.
        const size_t at = expectIntermediatePasses(run.log.rows, layers, c.passLayers);
        const std::vector<DeliveredRow> final(run.log.rows.begin() + long(at), run.log.rows.end());
        expectPass(final, layers[3], c.passLayers.empty() ? FLT_ROW_FIRST_PASS | FLT_ROW_FINAL_PASS : FLT_ROW_FINAL_PASS);
    }
}

TEST_F(Progressive, DecodingStopsBeforeALayerThatDoesNotFit) {
    const Bytes file = readFixture(kSchematic);
    const std::vector<Image> layers = fixtureLayers(kSchematic, 3);
    struct Case {
        const char* what;
        uint32_t width, height;
        std::vector<uint32_t> delivered;  // layers delivered, all as intermediate passes
    };
    const Case cases[] = {
        // 500 rows choose layer 2 (628 rows), which is taller than the bitmap.
        {"500 rows", 1728, 500, {0, 1}},
        // The full height chooses layer 3, wider than the bitmap.
        {"1000 columns", 1000, 1256, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamOptions options;
        options.bitmapWidth = c.width;
        options.bitmapHeight = c.height;
        options.requestedPasses = -1;
        const StreamRun run = decodeStream(file, blocksOf(1024), options);
        EXPECT_EQ(run.status, FLT_SUCCESS);
        EXPECT_LT(run.consumed, file.size() - streamStart(file));  // the rest is never read
        EXPECT_EQ(expectIntermediatePasses(run.log.rows, layers, c.delivered), run.log.rows.size());
        EXPECT_TRUE(passRows(run.log, FLT_ROW_FINAL_PASS).empty());
    }
}

TEST_F(Progressive, ALowerTargetEndsDecodingAfterIt) {
    // Layer 1 asked for, no passes: its rows alone, as the first and final pass; the
    // counters reaching layer 2 end the image.
    const Bytes file = readFixture(kSchematic);
    StreamOptions options;
    options.bitmapWidth = 432;
    options.bitmapHeight = 314;
    const StreamRun run = decodeStream(file, blocksOf(1024), options);
    EXPECT_EQ(run.status, FLT_SUCCESS);
    expectPass(run.log.rows, fixtureLayers(kSchematic, 3)[1], FLT_ROW_FIRST_PASS | FLT_ROW_FINAL_PASS);
}

TEST_F(Progressive, DifferentialStripesResumeBetweenThePixelsOfAPair) {
    for (const char* name : {"halftone-layers2", "text-layers1", "gray4-layers2"}) {
        SCOPED_TRACE(name);
        const Bytes file = readFixture(name);
        uint32_t stopsInPairs = 0;
        StreamOptions options;
        options.afterFeed = [&](const DecoderState& state) {
            if (currentLayer(&state) > 0 && (state.column & 1) != 0) ++stopsInPairs;
        };
        const StreamRun bytes = decodeStream(file, blocksOf(1), options);
        const StreamRun whole = decodeStream(file, blocksOf(1024));
        EXPECT_EQ(bytes.status, FLT_SUCCESS);
        expectSameRows(bytes.log, whole.log);
        EXPECT_GT(stopsInPairs, 0u);
    }
}

// Images for the encoder-made files: odd sizes, strokes and noise.
std::vector<Image> layeredImages(uint32_t planes) {
    return {strokeImage(61, 43, planes, 1), noiseImage(33, 29, planes, 2, 60), strokeImage(9, 7, planes, 3),
            noiseImage(130, 18, planes, 4, 200)};
}

TEST_F(Progressive, TypicalAndDeterministicPrediction) {
    for (uint8_t options : {0x08, 0x18, 0x0C, 0x1C, 0x5C}) {
        for (uint8_t D : {1, 2, 3}) {
            for (const Image& image : layeredImages(1)) {
                SCOPED_TRACE("options " + std::to_string(options) + ", D " + std::to_string(D) + ", " +
                             std::to_string(image.width) + "x" + std::to_string(image.height));
                const EncodedFile encoded =
                    encodeTestFile(image, {.layers = D, .options = options, .L0 = 2});
                ASSERT_EQ(encoded.dpMismatches, 0u);
                StreamOptions stream;
                stream.setupFlags = DECODE_OWN_DP_TABLE;
                stream.requestedPasses = -1;
                const StreamRun run = decodeStream(encoded.bytes, blocksOf(1024), stream);
                ASSERT_EQ(run.status, FLT_SUCCESS);
                size_t at = 0;
                for (uint32_t d = 0; d <= D; ++d) {
                    const uint32_t h = encoded.layers[d].height;
                    ASSERT_LE(at + h, run.log.rows.size());
                    const std::vector<DeliveredRow> rows(run.log.rows.begin() + long(at),
                                                         run.log.rows.begin() + long(at + h));
                    uint32_t bits = d == 0 ? FLT_ROW_FIRST_PASS : 0;
                    if (d == D) bits = FLT_ROW_FINAL_PASS;
                    expectPass(rows, encoded.layers[d], bits);
                    at += h;
                }
                expectSameRows(decodeStream(encoded.bytes, blocksOf(1), stream).log, run.log);
            }
        }
    }
}

TEST_F(Progressive, DeterministicPredictionNeedsTheInternalSwitch) {
    const EncodedFile encoded = encodeTestFile(strokeImage(40, 40, 1, 8), {.layers = 2, .options = 0x1C});
    EXPECT_EQ(decodeStream(encoded.bytes, blocksOf(1024)).setup, FLT_ERR_UNSUPPORTED);
    const uint32_t allocs = krnTestCounts().allocs;
    EXPECT_EQ(loadThroughModule(encoded.bytes).result, FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(krnTestCounts().allocs, allocs);
}

TEST_F(Progressive, SeveralPlanesUnderEveryOrder) {
    // Order 0 codes every layer of plane 0 before plane 1: the final pass of a layer
    // below D - 1 comes from the kept copies; intermediate passes that the other
    // planes' images no longer hold are left out rather than delivered wrong. With a
    // single plane, Order 0 delivers every pass as the other orders do.
    for (uint32_t planes : {3u, 1u}) {
        for (uint8_t order : {0, 2, 3}) {
            const Image image = strokeImage(50, 37, planes, 6);
            const EncodedFile encoded =
                encodeTestFile(image, {.layers = 3, .options = 0x18, .order = order, .L0 = 2});
            for (uint32_t target = 0; target <= 3; ++target) {
                for (int32_t passes : {0, -1}) {
                    SCOPED_TRACE(std::to_string(planes) + " planes, Order " + std::to_string(order) + ", layer " +
                                 std::to_string(target) + ", passes " + std::to_string(passes));
                    const Image& layer = encoded.layers[target];
                    const StreamRun run = decodeStream(
                        encoded.bytes, blocksOf(1024),
                        {.bitmapWidth = layer.width, .bitmapHeight = layer.height, .requestedPasses = passes});
                    ASSERT_EQ(run.status, FLT_SUCCESS);
                    // Every delivered pass is right, whatever its layer.
                    std::vector<uint32_t> layersSeen;
                    size_t at = 0;
                    while (at < run.log.rows.size()) {
                        // A pass starts with the top flag; its layer follows from its row count.
                        size_t end = at + 1;
                        while (end < run.log.rows.size() && (run.log.rows[end].flags & FLT_ROW_TOP) == 0) ++end;
                        const size_t count = end - at;
                        uint32_t d = 0;
                        while (d <= 3 && encoded.layers[d].height != count) ++d;
                        ASSERT_LE(d, 3u) << "a pass of " << count << " rows";
                        const bool final = (run.log.rows[at].flags & FLT_ROW_FINAL_PASS) != 0;
                        const bool first = layersSeen.empty();
                        uint32_t bits = final ? FLT_ROW_FINAL_PASS : 0;
                        if (first) bits |= FLT_ROW_FIRST_PASS;
                        const std::vector<DeliveredRow> pass(run.log.rows.begin() + long(at),
                                                             run.log.rows.begin() + long(end));
                        expectPass(pass, encoded.layers[d], bits);
                        layersSeen.push_back(d);
                        at = end;
                    }
                    ASSERT_FALSE(layersSeen.empty());
                    EXPECT_EQ(layersSeen.back(), target);
                    if (passes == 0 || order != 0 || planes == 1) {
                        std::vector<uint32_t> expected;
                        if (passes != 0) for (uint32_t d = 0; d < target; ++d) expected.push_back(d);
                        expected.push_back(target);
                        EXPECT_EQ(layersSeen, expected);
                    } else {
                        // Order 0: only layer D - 1 can be shown before the top layer.
                        std::vector<uint32_t> expected;
                        if (target == 3) expected.push_back(2);
                        expected.push_back(target);
                        EXPECT_EQ(layersSeen, expected);
                    }
                }
            }
        }
    }
}

TEST_F(Progressive, EveryAllocationAndReadFailureOfALoad) {
    const EncodedFile orderZero = encodeTestFile(strokeImage(40, 33, 2, 5), {.layers = 3, .order = 0, .L0 = 2});
    struct Case {
        const char* name;
        Bytes file;
        uint32_t bitmapHeight;
        bool palette;
    };
    const Case cases[] = {
        {"halftone-layers2", readFixture("halftone-layers2"), 150, false},
        {"gray4-layers2", readFixture("gray4-layers2"), 33, true},
        {"Order 0 with kept copies", orderZero.bytes, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOptions options;
        options.bitmapHeight = c.bitmapHeight;
        options.requestedPasses = -1;
        const LoadRun clean = loadThroughModule(c.file, options);
        ASSERT_EQ(clean.result, FLT_SUCCESS);
        const uint32_t injected = runFaultLoop(
            FaultKind::Alloc, [&] { return loadThroughModule(c.file, options).result; },
            [&](int32_t result, const FaultRun& run) {
                EXPECT_EQ(result, run.injected ? FLT_ERR_NOMEM : FLT_SUCCESS);
            });
        // The decoder's blocks (its records, tables, images and state bytes) and the load's.
        EXPECT_GT(injected, 6u);
        const uint32_t firstBlockRead = c.palette ? 4 : 3;
        runFaultLoop(
            FaultKind::Read, [&] { return loadThroughModule(c.file, options).result; },
            [&](int32_t result, const FaultRun& run) {
                if (!run.injected) {
                    EXPECT_EQ(result, FLT_SUCCESS);
                } else {
                    EXPECT_EQ(result, run.n < firstBlockRead ? FLT_ERR_FORMAT : FLT_ERR_READ);
                }
            });
        expectSameRows(loadThroughModule(c.file, options).log, clean.log);
    }
}

}  // namespace

namespace {

TEST_F(Progressive, FeedingOnAfterAPreviewEndsWritesNothing) {
    // A preview of layer 0 holds only layer 0's memory; bytes fed after the image
    // ended (layer 1 onwards) are refused instead of decoded past it.
    const Bytes file = readFixture("halftone-layers2");
    RowLog log;
    log.recordBytes = 7;
    CallbackRecord record{0, &log};
    BitmapDescriptor bitmap = makeBitmap(50, 38);
    LoadRequest request = makeLoadRequest("", &bitmap, &record, 0);
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, file.data(), &request), FLT_SUCCESS);
    ASSERT_EQ(state.targetLayer, 0);
    Bytes stream(file.begin() + streamStart(file), file.end());
    uint32_t position = 0;
    ASSERT_EQ(feedDecoder(&state, stream.data(), uint32_t(stream.size()), &position),
              FLT_SUCCESS);
    EXPECT_EQ(log.rows.size(), 38u);
    EXPECT_LT(position, stream.size());
    EXPECT_EQ(feedDecoder(&state, stream.data(), uint32_t(stream.size()), &position),
              FLT_ERR_DATA);
    EXPECT_EQ(log.rows.size(), 38u);
    freeDecoder(&state);
}

}  // namespace
