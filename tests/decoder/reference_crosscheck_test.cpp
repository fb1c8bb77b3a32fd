// The decoder against the independent reference decoder of tests/reference, on
// files of every kind the test encoder makes: both must give every layer alike.
#include <gtest/gtest.h>

#include "format/header.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

// Encodes stroke and noise images under a table of settings and holds two decoders to the
// encoder's own layer images. The reference decodes a file once and returns all its layers, while
// the decoder under test starts afresh for each layer.
class AgainstReference : public KernelTest {};

TEST_F(AgainstReference, EveryLayerOfEveryKindOfFile) {
    struct Kind {
        uint8_t layers, order, options, planes;
        uint32_t L0;
        bool restarts, moves;
    };
    const Kind kinds[] = {
        {0, 3, 0x08, 1, 5, false, true},  {0, 3, 0x48, 1, 3, true, true},   {0, 0, 0x00, 3, 4, true, false},
        {0, 2, 0x08, 2, 7, false, true},  {1, 3, 0x18, 1, 2, false, true},  {2, 3, 0x1C, 1, 3, false, false},
        {3, 3, 0x5C, 1, 2, false, true},  {2, 2, 0x18, 2, 2, true, false},  {2, 0, 0x10, 2, 4, false, true},
        {3, 0, 0x1C, 3, 2, false, false}, {1, 3, 0x00, 4, 3, true, true},
    };
    uint32_t seed = 1;
    for (const Kind& k : kinds) {
        // Both images are built before the body raises the seed, so they share one value: the
        // first kind uses seed 1 for both, while its traces print 2 and 3.
        for (const Image& image : {strokeImage(77, 53, k.planes, seed), noiseImage(40, 31, k.planes, seed, 70)}) {
            ++seed;
            SCOPED_TRACE("D " + std::to_string(k.layers) + ", Order " + std::to_string(k.order) + ", options " +
                         std::to_string(k.options) + ", P " + std::to_string(k.planes) + ", seed " + std::to_string(seed));
            EncodeSettings settings;
            settings.layers = k.layers;
            settings.order = k.order;
            settings.options = k.options;
            settings.L0 = k.L0;
            settings.mx = 16;
            // Restarts alternate across planes: p 0 gets them after odd stripes, p 1 after even
            // ones.
            if (k.restarts) settings.sdrst = [](uint32_t s, uint32_t, uint32_t p) { return (s + p) % 2 == 1; };
            if (k.moves) settings.atMoves = {{0, 0, 0, 1, 5}, {1, k.layers, 0, 0, 3}, {2, 0, 0, 2, 16}};
            const EncodedFile encoded = encodeTestFile(image, settings);
            const ReferenceResult reference = referenceDecode(encoded.bytes);
            ASSERT_TRUE(reference.ok) << reference.error;
            ASSERT_EQ(reference.layers.size(), k.layers + 1u);
            for (uint32_t d = 0; d <= k.layers; ++d) {
                const Image& layer = encoded.layers[d];
                // Checked first, so that a later mismatch points at the decoder and not at the
                // encoded file.
                ASSERT_TRUE(reference.layers[d] == layer) << "reference, layer " << d;
                // The bitmap's size selects the target layer. Without DECODE_OWN_DP_TABLE, setup
                // refuses files with options such as 0x1C as unsupported.
                const StreamRun run = decodeStream(
                    encoded.bytes, blocksOf(1024),
                    {.bitmapWidth = layer.width, .bitmapHeight = layer.height, .setupFlags = DECODE_OWN_DP_TABLE});
                ASSERT_EQ(run.status, FLT_SUCCESS);
                EXPECT_TRUE(finalImage(run.log, layer.width, layer.height, k.planes) == layer) << "layer " << d;
            }
        }
    }
}

}  // namespace
