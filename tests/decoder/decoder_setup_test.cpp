// setupDecoder and freeDecoder: the layer delivered, the passes, the counters, the
// memory of each scheme, the refusals before any allocation, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>

#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel_test.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jbig_files.h"
#include "tests/support/kernel_check.h"

namespace {

class Setup : public KernelTest {};

// The header these tests start from: one layer of 100 x 100 in stripes of 10, TPBON.
HeaderFields setupFields() {
    HeaderFields h = headerOf(100, 100, 0);
    h.L0 = 10;
    h.options = 0x18;
    return h;
}

// Three layers, the top one XD x 1000, in stripes of 25 lowest-layer rows.
HeaderFields threeLayers(uint32_t XD) {
    HeaderFields h = setupFields();
    h.D = 2;
    h.XD = XD;
    h.YD = 1000;
    h.L0 = 25;
    return h;
}

struct Setting {
    BitmapDescriptor bitmap;
    RowLog log;
    CallbackRecord record{0, &log};
    LoadRequest request;
    Setting(uint32_t width, uint32_t height, int32_t passes) : bitmap(makeBitmap(width, height)) {
        request = makeLoadRequest("", &bitmap, &record, passes);
    }
};

// Bytes the decoder holds after setup for a header and a bitmap of its full size;
// freeDecoder gives them all back, and a released state can be released again.
uint64_t bytesHeld(const HeaderFields& h) {
    Setting s(h.XD, h.YD, 0);
    const uint64_t before = krnTestLiveBytes();
    DecoderState state;
    EXPECT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
    const uint64_t held = krnTestLiveBytes() - before;
    freeDecoder(&state);
    EXPECT_EQ(krnTestLiveBytes(), before);
    EXPECT_EQ(krnTestLiveBlocks(), 0u);
    freeDecoder(&state);
    return held;
}

HeaderFields withSize(HeaderFields h, uint32_t XD, uint32_t YD) {
    h.XD = XD;
    h.YD = YD;
    return h;
}

TEST_F(Setup, SingleLayerStartsAtTheTopWithCodersReady) {
    Setting s(100, 100, -1);
    HeaderFields h = setupFields();
    h.P = 3;
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
    EXPECT_EQ(state.targetLayer, NO_TARGET_LAYER);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(layerState(&state, p, 0)->coder.A, 1u);
        EXPECT_EQ(layerState(&state, p, 0)->coder.startup, 1);
    }
    EXPECT_EQ(state.stripeCount, 10u);
    EXPECT_EQ(state.lineStart, 1);
    EXPECT_EQ(state.commentSkip, 0u);
    freeDecoder(&state);
}

// A single-layer file needs (L0 + 2) rows per plane, whatever its height, while the
// plane loop is innermost (Order 3); with the plane loop outermost (Order 0) planes
// 0 .. P - 2 keep their whole image.
TEST_F(Setup, SingleLayerMemoryFollowsTheOrder) {
    HeaderFields h = setupFields();
    h.P = 3;
    const uint32_t rows = h.L0 + 2;
    EXPECT_EQ(bytesHeld(withSize(h, 100, 100)), bytesHeld(withSize(h, 100, 60000)));
    EXPECT_GE(bytesHeld(withSize(h, 200, 100)) - bytesHeld(withSize(h, 100, 100)),
              uint64_t(h.P) * rows * (bytesPerRow(200) - bytesPerRow(100)));
    h.order = 0;
    EXPECT_GE(bytesHeld(withSize(h, 100, 200)) - bytesHeld(withSize(h, 100, 100)),
              uint64_t(h.P - 1) * 100 * bytesPerRow(100));
}

TEST_F(Setup, TargetLayerFollowsTheBitmapHeight) {
    struct Case {
        uint32_t height;
        uint8_t target;
    };
    // D = 2, YD = 1000. Far taller bitmaps (reductionsForSize -1) keep the top layer.
    const Case cases[] = {{1000, 2}, {500, 1}, {250, 0}, {400, 1}, {0, 0}, {2000, 2}, {20000, 2}, {65535, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Setting s(1000, c.height, 0);
        const HeaderFields h = threeLayers(1000);
        DecoderState state;
        ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
        EXPECT_EQ(state.targetLayer, c.target);
        freeDecoder(&state);
    }
}

// Every size the dimension request lists loads as that layer, also where the height
// rule alone would pick the next larger one (301 x 257 in six layers: layer 0 is
// 10 x 9, and 257 / 9 = 28.6 counts as four halvings, not five).
TEST_F(Setup, BitmapOfALayersExactSizeGetsThatLayer) {
    HeaderFields h = setupFields();
    h.D = 5;
    h.XD = 301;
    h.YD = 257;
    h.L0 = 3;
    for (uint8_t d = 0; d <= h.D; ++d) {
        SCOPED_TRACE(int(d));
        const uint32_t k = h.D - d;
        Setting s(ceilShift(h.XD, k), ceilShift(h.YD, k), 0);
        DecoderState state;
        ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
        EXPECT_EQ(state.targetLayer, d);
        freeDecoder(&state);
    }
    // Not an exact layer size: the height rule stands (9 rows but 11 columns).
    Setting s(11, 9, 0);
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
    EXPECT_EQ(state.targetLayer, 1);
    freeDecoder(&state);
}

TEST_F(Setup, PassesFollowTheRequest) {
    struct Case {
        int32_t requested;
        int32_t passes;
    };
    const Case cases[] = {{-1, 2}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Setting s(1000, 1000, c.requested);
        const HeaderFields h = threeLayers(1001);
        DecoderState state;
        ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
        EXPECT_EQ(state.targetLayer, 2);
        // Layers 0 .. passes - 1 are shown before the final picture, layer 0 as the first pass.
        for (uint32_t d = 0; d < 2; ++d) {
            const uint8_t expected = int32_t(d) < c.passes ? (d == 0 ? ROW_FIRST_PASS : 0) : NO_PASS;
            EXPECT_EQ(state.passFlags[d], expected) << d;
        }
        EXPECT_EQ(state.passFlags[2], c.passes > 0 ? ROW_FINAL_PASS : ROW_FIRST_PASS | ROW_FINAL_PASS);
        EXPECT_EQ(state.stripeCount, 10u);  // layer 0 has 250 rows; the width plays no part
        freeDecoder(&state);
    }
}

TEST_F(Setup, CountersStartInTheNestingOfTheOrder) {
    for (uint8_t order : {0, 2, 3}) {
        Setting s(64, 64, 0);
        HeaderFields h = setupFields();
        h.order = order;
        h.D = 1;
        h.P = 2;
        h.XD = h.YD = 64;
        DecoderState state;
        ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
        EXPECT_EQ(state.counters[0], 0u);
        EXPECT_EQ(state.counters[1], 0u);
        EXPECT_EQ(state.counters[2], 0u);
        EXPECT_EQ(currentStripe(&state), 0u);
        EXPECT_EQ(currentLayer(&state), 0u);
        EXPECT_EQ(currentPlane(&state), 0u);
        freeDecoder(&state);
    }
}

// A file with layers keeps, per plane, the image of the layer delivered and of the
// layer below it: memory grows with both as the image grows.
TEST_F(Setup, LayersHoldTwoLayerImagesPerPlane) {
    HeaderFields h = setupFields();
    h.D = 1;
    h.P = 3;
    const uint64_t twoImages = uint64_t(h.P) * (64 * bytesPerRow(64) + 32 * bytesPerRow(32));
    const uint64_t square = bytesHeld(withSize(h, 64, 64));
    EXPECT_GE(square, twoImages);
    EXPECT_GE(bytesHeld(withSize(h, 64, 128)) - square, twoImages);
    // Each layer keeps its own coder state: both layers start from a fresh register set.
    Setting s(64, 64, 0);
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(layerState(&state, p, 0)->coder.A, 1u);
        EXPECT_EQ(layerState(&state, p, 1)->coder.A, 1u);
    }
    freeDecoder(&state);
}

TEST_F(Setup, EveryAllocationFailureLeavesNothing) {
    HeaderFields layered = setupFields();
    layered.D = 1;
    layered.P = 3;
    HeaderFields orderZero = setupFields();  // whole-plane images
    orderZero.P = 4;
    orderZero.order = 0;
    HeaderFields kept = setupFields();  // Order 0 with layers: copies of the final layer
    kept.P = 2;
    kept.order = 0;
    kept.D = 3;
    kept.YD = 800;
    for (const HeaderFields* h : {&layered, &orderZero, &kept}) {
        const Bytes bih = headerBytes(*h);
        Setting s(64, h == &kept ? 200 : 100, 0);
        const uint32_t injected = runFaultLoop(
            FaultKind::Alloc,
            [&] {
                DecoderState state;
                const int32_t result = setupDecoderFor(&state, bih.data(), &s.request);
                if (result == FLT_SUCCESS) freeDecoder(&state);
                return result;
            },
            [&](int32_t result, const FaultRun& run) { EXPECT_EQ(result, run.injected ? FLT_ERR_NOMEM : FLT_SUCCESS); });
        // The layer records, the pointer tables, every plane's images, the state bytes
        // and the delivery row: each one failed in turn.
        EXPECT_GT(injected, uint32_t(h->P) + 3u);
    }
}

TEST_F(Setup, RefusalsComeBeforeAnyAllocation) {
    struct Case {
        const char* what;
        HeaderFields h;
        int32_t result;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto edit, int32_t result) {
        HeaderFields h = setupFields();
        edit(h);
        cases.push_back({what, h, result});
    };
    add("Order 1", [](HeaderFields& h) { h.order = 1; }, FLT_ERR_FORMAT);
    add("Order 7", [](HeaderFields& h) { h.order = 7; }, FLT_ERR_FORMAT);
    add("MX 128", [](HeaderFields& h) { h.MX = 128; }, FLT_ERR_FORMAT);
    add("MX 33", [](HeaderFields& h) { h.MX = 33; }, FLT_ERR_UNSUPPORTED);
    add("MY 1", [](HeaderFields& h) { h.MY = 1; }, FLT_ERR_UNSUPPORTED);
    add("layers with DPON", [](HeaderFields& h) { h.D = 2; h.options = 0x1C; }, FLT_ERR_UNSUPPORTED);
    add("layers with DPPRIV", [](HeaderFields& h) { h.D = 2; h.options = 0x1A; }, FLT_ERR_UNSUPPORTED);
    add("lowest layer 1", [](HeaderFields& h) { h.D = 2; h.DL = 1; }, FLT_ERR_UNSUPPORTED);
    add("layers from high to low", [](HeaderFields& h) { h.D = 2; h.DL = 1; h.order = 3 | ORDER_HITOLO; }, FLT_ERR_UNSUPPORTED);
    // Values the header rules refuse, met by a setup that is given such a header anyway.
    add("DL above D", [](HeaderFields& h) { h.D = 1; h.DL = 2; }, FLT_ERR_FORMAT);
    add("P 0", [](HeaderFields& h) { h.P = 0; }, FLT_ERR_FORMAT);
    add("XD 0", [](HeaderFields& h) { h.XD = 0; }, FLT_ERR_FORMAT);
    add("YD 0", [](HeaderFields& h) { h.YD = 0; }, FLT_ERR_FORMAT);
    add("L0 0", [](HeaderFields& h) { h.L0 = 0; }, FLT_ERR_FORMAT);
    add("XD 65536", [](HeaderFields& h) { h.XD = 0x10000; }, FLT_ERR_FORMAT);
    add("YD 65536", [](HeaderFields& h) { h.YD = 0x10000; }, FLT_ERR_FORMAT);
    add("L0 65536", [](HeaderFields& h) { h.L0 = 0x10000; }, FLT_ERR_FORMAT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setting s(100, 100, 0);
        const uint32_t allocs = krnTestCounts().allocs;
        DecoderState state;
        EXPECT_EQ(setupDecoderFor(&state, headerBytes(c.h).data(), &s.request), c.result);
        EXPECT_EQ(krnTestCounts().allocs, allocs);
        freeDecoder(&state);  // owns nothing, and may be called
    }
}

TEST_F(Setup, OwnDeterministicPredictionIsAnInternalSwitch) {
    Setting s(100, 100, 0);
    HeaderFields h = setupFields();
    h.D = 2;
    h.options = 0x1C;
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request, DECODE_OWN_DP_TABLE), FLT_SUCCESS);
    freeDecoder(&state);
    // Without the switch the same header is refused; that such layers then decode with
    // this module's table is checked against the reference decoder (progressive_test).
    EXPECT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_ERR_UNSUPPORTED);
    // DPON in a single-layer file is never used and never refused.
    HeaderFields single = setupFields();
    single.options = 0x1C;
    ASSERT_EQ(setupDecoderFor(&state, headerBytes(single).data(), &s.request), FLT_SUCCESS);
    freeDecoder(&state);
}

TEST_F(Setup, TheLargestSingleLayerHeaderNeedsOnlyStripeMemory) {
    Setting s(65535, 65535, 0);
    HeaderFields h = setupFields();
    h.P = 32;
    h.XD = h.YD = 65535;
    h.L0 = 2;
    DecoderState state;
    ASSERT_EQ(setupDecoderFor(&state, headerBytes(h).data(), &s.request), FLT_SUCCESS);
    freeDecoder(&state);
}

}  // namespace
