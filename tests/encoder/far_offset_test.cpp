// The encoder's adaptive pixel beyond 32 pixels (MX up to 127, the push encoder's far
// stripe coders; the module's save refuses such MX as its load does): a page whose rows
// repeat with a period of 40 to 127 pixels moves the pixel to that period, and the
// stream decodes to the page through the independent reference decoder and through
// this codec's decoder under the library's rules.
#include <gtest/gtest.h>

#include <string>

#include "encoder/push_encoder.h"
#include "filter/kernel_io.h"
#include "format/acceptance.h"
#include "format/header.h"
#include "format/marker_scan.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/save_harness.h"
#include "tests/support/test_encoder.h"

namespace {

using FarOffsets = KernelTest;

// Pixel x repeats pixel x - period of its row; the rows differ from one another.
Image periodImage(uint32_t width, uint32_t height, uint32_t period) {
    const Image seed = noiseImage(period, height, 1, 31, 128);
    Image image = blankImage(width, height, 1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.at(x, y) = seed.at(x % period, y);
    return image;
}

// The image through the push encoder, one row at a time.
Bytes pushEncode(const Image& image, uint8_t options, uint8_t mx, uint32_t layers) {
    Bytes out;
    const PushOutput sink{[](void* context, const void* bytes, size_t count) -> int32_t {
                              Bytes* o = static_cast<Bytes*>(context);
                              const uint8_t* b = static_cast<const uint8_t*>(bytes);
                              o->insert(o->end(), b, b + count);
                              return 0;
                          },
                          &out};
    const PushSettings settings{options, mx, ENCODER_ORDER, 32, layers};
    PushEncoder encoder;
    int32_t result = startPushEncoder(&encoder, image.width, image.height, 1, settings, defaultCodecMemory(), sink,
                                      nullptr, 0);
    for (uint32_t y = 0; y < image.height && result == FLT_SUCCESS; ++y)
        result = pushEncoderRow(&encoder, packRow(image, y).data());
    if (result == FLT_SUCCESS) result = finishPushEncoder(&encoder, nullptr, 0);
    freePushEncoder(&encoder);
    EXPECT_EQ(result, FLT_SUCCESS);
    return out;
}

struct FarCase {
    const char* what;
    uint32_t period;
    uint8_t options;
    uint32_t layers;
    uint32_t farthest;  // the largest offset an ATMOVE of the stream moves to
};

TEST_F(FarOffsets, ThePixelMovesToThePeriodAndTheStreamDecodesBack) {
    const FarCase cases[] = {
        {"three-line, period 100", 100, OPT_TPBON, 0, 100},
        {"three-line, period 127", 127, OPT_TPBON, 0, 127},
        {"two-line, period 40", 40, OPT_LRLTWO, 0, 40},
        {"two layers, period 100 (50 in the lower layer)", 100, OPT_TPBON | OPT_TPDON, 2, 100},
    };
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = periodImage(400, 64, c.period);
        const uint32_t layers = c.layers == 0 ? 1 : c.layers;
        const Bytes file = pushEncode(image, c.options, 127, layers);
        ASSERT_GE(file.size(), size_t(BIH_SIZE));
        ASSERT_EQ(file[BIH_MX], 127);

        MarkerScan scan;
        scanMarkers(file.data(), file.size(), &scan);
        EXPECT_EQ(int(scan.ending), int(StreamEnding::Complete));
        EXPECT_EQ(scan.atMoveFarthest, c.farthest);

        const ReferenceResult reference = referenceDecode(file);
        ASSERT_TRUE(reference.ok) << reference.error;
        EXPECT_EQ(firstDifference(reference.layers.back(), image), "same");
        StreamOptions options;
        options.rules = &LIBRARY_RULES;
        const StreamRun run = decodeStream(file, blocksOf(1024), options);
        ASSERT_EQ(run.status, FLT_SUCCESS);
        EXPECT_TRUE(finalImage(run.log, image.width, image.height, 1) == image);
        // A far offset costs fewer bytes than the default place on such a page.
        EXPECT_LT(file.size(), pushEncode(image, c.options, 8, layers).size());
    }
}

}  // namespace
