// Pages that are mostly white, where the stripe decoders take whole bytes of white at
// once: every kind of layer and template, the adaptive pixel moved near and far, and
// blocks that cut the coded data anywhere (so that a call stops inside a byte, between
// the two pixels of a pair, or right before a run) must give the encoder's pixels and
// the reference decoder's.
#include <gtest/gtest.h>

#include "tests/reference/reference_decoder.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/kernel_check.h"
#include "tests/support/test_encoder.h"

namespace {

class WhiteRuns : public KernelTest {};

// A white page with small black blocks (glyph-like, a few per band of rows) and a
// vertical rule near the right edge: long white runs beside short black ones, and
// white bytes whose neighbours above, to the left or at the adaptive pixel are black.
Image sparsePage(uint32_t width, uint32_t height, uint32_t seed) {
    Image image = blankImage(width, height, 1);
    uint32_t state = seed * 2654435761u + 11;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (uint32_t band = 0; band + 12 <= height; band += 14) {
        const uint32_t glyphs = 2 + next() % 6;
        for (uint32_t g = 0; g < glyphs; ++g) {
            const uint32_t x0 = next() % width;
            const uint32_t w = 1 + next() % 9;
            const uint32_t h = 1 + next() % 10;
            for (uint32_t y = band; y < band + h; ++y)
                for (uint32_t x = x0; x < x0 + w && x < width; ++x) image.at(x, y) = 1;
        }
    }
    for (uint32_t y = 0; y < height; y += 1 + y % 3) image.at(width - 3, y) = 1;
    return image;
}

TEST_F(WhiteRuns, EveryKindOfLayerInBlocksOfAnySize) {
    struct Kind {
        const char* what;
        uint8_t layers, options;
        std::vector<int8_t> moves;  // adaptive-pixel offsets taken on in turn, one per stripe
    };
    const Kind kinds[] = {
        {"three-line", 0, 0x08, {}},
        {"three-line, no typical prediction", 0, 0x00, {}},
        {"two-line", 0, 0x48, {}},
        {"three-line, adaptive pixel moved", 0, 0x08, {3, 5, 8, 9, 16, 31, 32, 0}},
        {"two-line, adaptive pixel moved", 0, 0x48, {5, 7, 8, 12, 32, 0}},
        {"layers, TPDON", 2, 0x18, {}},
        {"layers, no typical prediction", 2, 0x00, {}},
        {"layers, DPON", 2, 0x04, {}},
        {"layers, TPDON and DPON", 2, 0x1C, {}},
        {"layers, adaptive pixel moved", 2, 0x18, {3, 8, 11, 32, 0}},
        {"layers, two-line lowest layer", 3, 0x5C, {6}},
    };
    uint32_t seed = 3;
    for (const Kind& k : kinds) {
        for (const uint32_t width : {403u, 520u}) {
            ++seed;
            SCOPED_TRACE(std::string(k.what) + ", width " + std::to_string(width));
            const Image image = sparsePage(width, 90, seed);
            EncodeSettings settings;
            settings.layers = k.layers;
            settings.options = k.options;
            settings.L0 = 3;
            settings.mx = 32;
            for (uint32_t i = 0; i < k.moves.size(); ++i) {
                settings.atMoves.push_back({i + 1, k.layers, 0, i % 3, k.moves[i]});
            }
            const EncodedFile encoded = encodeTestFile(image, settings);
            ASSERT_EQ(encoded.dpMismatches, 0u);
            const ReferenceResult reference = referenceDecode(encoded.bytes);
            ASSERT_TRUE(reference.ok) << reference.error;
            const Image& full = encoded.layers[k.layers];
            ASSERT_EQ(reference.layers[k.layers].pixels, full.pixels);
            StreamOptions options;
            options.setupFlags = DECODE_OWN_DP_TABLE;
            for (const uint32_t block : {1u, 2u, 7u, 1024u}) {
                SCOPED_TRACE("blocks of " + std::to_string(block));
                const StreamRun run = decodeStream(encoded.bytes, blocksOf(block), options);
                ASSERT_EQ(run.status, FLT_SUCCESS);
                EXPECT_TRUE(finalImage(run.log, full.width, full.height, 1) == full);
            }
        }
    }
}

}  // namespace
