// Encoder setup: layer count, reductions to the requested size, the stripe-height
// rule, the sizes refused before anything is allocated, the header it gives, and
// release on every path.
#include <gtest/gtest.h>

#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "filter/save.h"
#include "format/header.h"
#include "format/limits.h"
#include "kernel/kernel_test.h"
#include "tests/support/fault_loop.h"
#include "tests/support/kernel_check.h"
#include "tests/support/save_harness.h"

namespace {

// Keeps the request together with the records it points to. The pointers lead into the same
// object, so a copy would still refer to the bitmap and size of the original.
struct SetupRequest {
    BitmapDescriptor bitmap{};
    // Setup writes the clamped size back here, which is why the tests read it again after the
    // call.
    uint32_t size[2] = {0, 0};
    SaveRequest request{};

    SetupRequest(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t layers, uint32_t reqWidth = 0,
                 uint32_t reqHeight = 0) {
        bitmap.width = width;
        bitmap.height = height;
        size[0] = reqWidth;
        size[1] = reqHeight;
        request.bitmap = &bitmap;
        request.bitsPerPixel = bitsPerPixel;
        request.requestedLayers = layers;
        request.requestedSize = size;
    }
};

// One request and what setup must make of it. topLayer counts all halvings from the bitmap down to
// the lowest layer, D only those kept as layers in the file; XD and YD are the bitmap's size
// halved topLayer - D times, rounded up. A width of 301 with topLayer 1 and D 0 gives XD 151.
struct LayerCase {
    const char* what;
    uint32_t width, height, layers, reqWidth, reqHeight;
    uint32_t topLayer, D, XD, YD, L0, stripes;
    uint32_t clampedWidth, clampedHeight;  // the requested size afterwards
};

// The stripe count is the height of the lowest layer divided by L0, rounded up: 1001 rows halved
// twice are 501, then 251, and at 28 rows a stripe that makes 9. L0 does not follow from the
// lowest layer alone: 100 rows there give 11 when the bitmap has 400 rows, but 3 when it has 100.
const LayerCase LAYER_CASES[] = {
    {"no layers requested: full size, requested size untouched", 300, 200, 0, 5, 7, 0, 0, 300, 200, 5, 40, 5, 7},
    {"one layer at half the width", 300, 200, 1, 150, 0, 1, 0, 150, 100, 5, 20, 150, 0},
    {"odd width halved rounds up", 301, 200, 1, 151, 0, 1, 0, 151, 100, 5, 20, 151, 0},
    {"requested size above the bitmap is clamped", 300, 200, 1, 1000, 900, 0, 0, 300, 200, 5, 40, 300, 200},
    {"three layers of 40x40", 40, 40, 3, 40, 40, 2, 2, 40, 40, 3, 4, 40, 40},
    {"height only: quarter of the height", 400, 400, 1, 0, 100, 2, 0, 100, 100, 11, 10, 0, 100},
    {"quarter size, one layer", 80, 80, 1, 20, 20, 2, 0, 20, 20, 3, 7, 20, 20},
    {"four layers of 64 x 64: layer 0 of 8 x 8", 64, 64, 4, 64, 64, 3, 3, 64, 64, 3, 3, 64, 64},
    {"height 100: L0 raised to 3", 50, 100, 0, 0, 0, 0, 0, 50, 100, 3, 34, 0, 0},
    {"height 2000: L0 32", 50, 2000, 0, 0, 0, 0, 0, 50, 2000, 32, 63, 0, 0},
    {"height 1000, two halvings: L0 28", 400, 1000, 3, 400, 1000, 2, 2, 400, 1000, 28, 9, 400, 1000},
    {"height 2000, three halvings: 256 rows too many, L0 3", 400, 2000, 4, 400, 2000, 3, 3, 400, 2000, 3, 84, 400,
     2000},
    {"height 1001, two halvings: 251 rows, 9 stripes", 400, 1001, 3, 400, 1001, 2, 2, 400, 1001, 28, 9, 400, 1001},
};

// WithParamInterface is used instead of TestWithParam because KernelTest already brings in the
// GoogleTest base class, which must not be inherited twice.
class SetupLayers : public KernelTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(SetupLayers, GivesLayersStripesAndHeader) {
    const LayerCase& c = GetParam();
    SetupRequest r(c.width, c.height, 1, c.layers, c.reqWidth, c.reqHeight);
    EncoderState state;
    ASSERT_EQ(setupEncoderFor(&state, &r.request), FLT_SUCCESS) << c.what;
    EXPECT_EQ(state.topLayer, c.topLayer) << c.what;
    EXPECT_EQ(state.D, c.D) << c.what;
    EXPECT_EQ(state.L0, c.L0) << c.what;
    EXPECT_EQ(state.stripeCount, c.stripes) << c.what;
    // A request of 1000 x 900 for a 300 x 200 bitmap comes back as 300 x 200, while a 0, meaning
    // that this side was not asked for, stays 0.
    EXPECT_EQ(r.size[0], c.clampedWidth) << c.what;
    EXPECT_EQ(r.size[1], c.clampedHeight) << c.what;
    EXPECT_EQ(state.invert, 0u);
    // A one-bit image coded with resolution reduction may have its rows complemented.
    EXPECT_EQ(state.mayInvert, c.topLayer > 0 ? 1 : 0) << c.what;
    // One entry for each pair of pixels, an odd last pixel counting as a pair: 301 columns need
    // 151 entries.
    for (uint32_t x = 0; x < (c.width + 1) / 2; ++x) ASSERT_EQ(state.columnStates[x], 2) << x;

    uint8_t header[BIH_SIZE];
    buildHeader(&state, header);
    EXPECT_EQ(header[BIH_DL], 0);
    EXPECT_EQ(header[BIH_D], c.D);
    EXPECT_EQ(header[BIH_P], 1);
    EXPECT_EQ(header[BIH_FILL], 0);
    EXPECT_EQ(readBE32(header + BIH_XD), c.XD) << c.what;
    EXPECT_EQ(readBE32(header + BIH_YD), c.YD) << c.what;
    EXPECT_EQ(readBE32(header + BIH_L0), c.L0);
    EXPECT_EQ(header[BIH_MX], 8);
    EXPECT_EQ(header[BIH_MY], 0);
    EXPECT_EQ(header[BIH_ORDER], ORDER_ILEAVE | ORDER_SMID);
    // Deterministic prediction is not announced by default.
    EXPECT_EQ(header[BIH_OPTIONS], OPT_TPDON | OPT_TPBON);
    // The header just built must also pass the check used for reading, so that setup and reader
    // agree on the limits.
    EXPECT_EQ(validateHeader(header), FLT_SUCCESS);
    freeEncoder(&state);
    freeEncoder(&state);  // a second release does nothing
}

// The test names come from the what texts, and GoogleTest requires them to be unique within a
// suite, so a new case needs a text of its own.
INSTANTIATE_TEST_SUITE_P(Cases, SetupLayers, ::testing::ValuesIn(LAYER_CASES),
                         [](const ::testing::TestParamInfo<LayerCase>& info) { return testName(info.param.what); });

struct RefusalCase {
    const char* what;
    uint32_t width, height, bitsPerPixel, layers, reqWidth, reqHeight;
    int32_t result;
};

// Most limits are tried from both sides. Some cases pass every other limit so that one alone
// decides: 524288 columns reduced to 32768 leave an acceptable XD and 8 rows, but a one-bit row of
// the full bitmap takes 524288 / 8 = 65536 bytes. For 32-bit pixels, 16376 columns take 65504
// bytes, and one more column makes 65508, which padding brings to 65536.
const RefusalCase REFUSALS[] = {
    {"7 pixels wide", 7, 100, 1, 0, 0, 0, FLT_ERR_INVALID},
    {"7 rows high", 100, 7, 1, 0, 0, 0, FLT_ERR_INVALID},
    {"8 x 8 is enough", 8, 8, 1, 0, 0, 0, FLT_SUCCESS},
    {"layer 0 of 5 x 5 from four layers of 40 x 40", 40, 40, 1, 4, 40, 40, FLT_ERR_INVALID},
    {"XD 65535 is accepted", 65535, 8, 1, 0, 0, 0, FLT_SUCCESS},
    {"XD 65536 could not be read back", 65536, 8, 1, 0, 0, 0, FLT_ERR_INVALID},
    {"YD 65535 is accepted", 8, 65535, 1, 0, 0, 0, FLT_SUCCESS},
    {"YD 65536 could not be read back", 8, 65536, 1, 0, 0, 0, FLT_ERR_INVALID},
    {"halved to XD 65535", 131070, 16, 1, 1, 65535, 0, FLT_SUCCESS},
    {"halved to XD 65536", 131072, 16, 1, 1, 65536, 0, FLT_ERR_INVALID},
    {"a plane row of 65536 bytes", 524288, 128, 1, 1, 32768, 0, FLT_ERR_INVALID},
    {"0 x 0 requested: reduced below 8 pixels", 1000, 1000, 1, 1, 0, 0, FLT_ERR_INVALID},
    {"0 x 0 in two layers: no halving to take, still too small", 0, 0, 1, 2, 0, 0, FLT_ERR_INVALID},
    {"32-bit rows of 65504 bytes", 16376, 8, 32, 0, 0, 0, FLT_SUCCESS},
    {"32-bit rows of 65536 bytes", 16377, 8, 32, 0, 0, 0, FLT_ERR_INVALID},
    {"8-bit rows of 65536 bytes", 65535, 8, 8, 0, 0, 0, FLT_ERR_INVALID},
    {"no planes", 100, 100, 0, 0, 0, 0, FLT_ERR_INVALID},
    {"9 bits per pixel are not read back", 100, 100, 9, 0, 0, 0, FLT_ERR_INVALID},
    {"12 bits per pixel", 100, 100, 12, 0, 0, 0, FLT_SUCCESS},
    {"only the low 8 bits of the depth count", 100, 100, 0x108, 0, 0, 0, FLT_SUCCESS},
};

class SetupRefusals : public KernelTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SetupRefusals, RefusesBeforeAnyAllocation) {
    const RefusalCase& c = GetParam();
    SetupRequest r(c.width, c.height, c.bitsPerPixel, c.layers, c.reqWidth, c.reqHeight);
    EncoderState state;
    // Clears the counters, so that the allocations checked below are those of this setup alone.
    krnTestReset();
    const int32_t result = setupEncoderFor(&state, &r.request);
    EXPECT_EQ(result, c.result) << c.what;
    if (result == FLT_SUCCESS) {
        freeEncoder(&state);
    } else {
        // With no allocation made there is nothing to release, so this branch does without
        // freeEncoder.
        EXPECT_EQ(krnTestCounts().allocs, 0u) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupRefusals, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return testName(info.param.what); });

using SetupTest = KernelTest;

TEST_F(SetupTest, SettingsReplaceTheDefaults) {
    SetupRequest r(97, 61, 1, 0);
    EncoderState state;
    const EncoderSettings settings{OPT_TPDON | OPT_TPBON | OPT_DPON | OPT_LRLTWO, 0, 4};
    ASSERT_EQ(setupEncoderFor(&state, &r.request, &settings), FLT_SUCCESS);
    EXPECT_EQ(state.options, OPT_TPDON | OPT_TPBON | OPT_DPON | OPT_LRLTWO);
    EXPECT_EQ(state.MX, 0);
    EXPECT_EQ(state.L0, 4u);
    // 15 full stripes and a last one with a single row.
    EXPECT_EQ(state.stripeCount, 16u);  // ceil(61 / 4)
    uint8_t header[BIH_SIZE];
    buildHeader(&state, header);
    // The literal byte pins the values of the option bits as they stand in the stream, which a
    // comparison with the same constants would not do.
    EXPECT_EQ(header[BIH_OPTIONS], 0x5C);
    EXPECT_EQ(header[BIH_MX], 0);
    freeEncoder(&state);

    // Settings that would give a header the reading side refuses.
    const EncoderSettings privateTable{OPT_DPPRIV, 8, 0};
    // The state was released above and is reused for three refused setups, each with a different
    // field of the settings at fault: the options, the largest offset, the stripe height.
    EXPECT_EQ(setupEncoderFor(&state, &r.request, &privateTable), FLT_ERR_INVALID);
    const EncoderSettings wideAt{0x18, uint8_t(MAX_AT_OFFSET + 1), 0};  // the module's reading side refuses it
    EXPECT_EQ(setupEncoderFor(&state, &r.request, &wideAt), FLT_ERR_INVALID);
    const EncoderSettings tallStripes{0x18, 8, 65536};
    EXPECT_EQ(setupEncoderFor(&state, &r.request, &tallStripes), FLT_ERR_INVALID);
}

TEST_F(SetupTest, MissingRecordsAreRefused) {
    SetupRequest r(100, 100, 1, 2);
    // The records are taken away step by step and not put back, so the second call lacks both the
    // size and the bitmap.
    r.request.requestedSize = nullptr;
    EncoderState state;
    EXPECT_EQ(setupEncoderFor(&state, &r.request), FLT_ERR_INVALID);
    r.request.bitmap = nullptr;
    EXPECT_EQ(setupEncoderFor(&state, &r.request), FLT_ERR_INVALID);
    EXPECT_EQ(setupEncoderFor(&state, nullptr), FLT_ERR_INVALID);
    EXPECT_EQ(setupEncoder(&state, nullptr, nullptr), FLT_ERR_INVALID);
}

// Delivers no row: it returns 0 and leaves both outputs untouched.
int32_t noRow(void*, uint32_t, const uint8_t**, uint32_t*) { return 0; }

// A state that lacks one of the records the setup gives it, or a missing row source,
// is refused before a row is asked for or anything is written.
TEST_F(SetupTest, EncodingWithoutTheSetupsRecordsIsRefused) {
    SetupRequest r(16, 16, 1, 0);
    EncoderState state;
    ASSERT_EQ(setupEncoderFor(&state, &r.request), FLT_SUCCESS);
    const RowSource source{noRow, nullptr};
    EXPECT_EQ(encodeImage(&state, nullptr), FLT_ERR_INVALID);
    // Takes the field by reference, whatever its pointer type, and sets it to null for one call.
    // The pointer must be put back, or freeEncoder could no longer release what it refers to.
    const auto without = [&](auto& field) {
        auto kept = field;
        field = nullptr;
        // The counter runs on from earlier calls, so it is compared with its value just before the
        // call rather than with 0.
        const uint32_t writes = krnTestCounts().writes;
        const int32_t result = encodeImage(&state, &source);
        EXPECT_EQ(krnTestCounts().writes, writes);
        field = kept;
        return result;
    };
    EXPECT_EQ(without(state.coders), FLT_ERR_INVALID);
    EXPECT_EQ(without(state.atX), FLT_ERR_INVALID);
    EXPECT_EQ(without(state.output.buffer), FLT_ERR_INVALID);  // the output file is not open
    EXPECT_EQ(without(state.columnStates), FLT_ERR_INVALID);
    freeEncoder(&state);
}

TEST_F(SetupTest, NoMemoryAtEachAllocationKeepsNothing) {
    SetupRequest r(200, 120, 8, 0);
    krnTestReset();
    EncoderState clean;
    // A run without faults first, to learn how many allocations this setup makes.
    ASSERT_EQ(setupEncoderFor(&clean, &r.request), FLT_SUCCESS);
    const uint32_t allocations = krnTestCounts().allocs;
    freeEncoder(&clean);

    EncoderState state;
    const uint32_t injected = runFaultLoop(
        FaultKind::Alloc,
        [&] {
            const int32_t result = setupEncoderFor(&state, &r.request);
            // A failed setup holds nothing (the loop checks) and may still be released.
            freeEncoder(&state);
            // The result is taken before the release and returned after it, so the loop finds
            // nothing still held, whether the setup failed or succeeded.
            return result;
        },
        [&](int32_t result, const FaultRun& run) { EXPECT_EQ(result, run.injected ? FLT_ERR_NOMEM : FLT_SUCCESS); });
    // Equality with the count of the clean run shows that the loop did not stop early and leave
    // later allocations untried.
    EXPECT_EQ(injected, allocations);  // every allocation of the setup was failed once
}

}  // namespace
