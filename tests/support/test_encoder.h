// A small, clarity-first encoder for the decoder tests: builds files that the
// fixtures do not cover (many planes, ATMOVE offsets of every kind, SDRST, marker
// segments placed anywhere, layers with deterministic prediction, Order 0 with
// layers). Every context is formed pixel by pixel from the image, with the edge
// rules written out, so it checks the decoder's shift registers independently.
// It codes through the project's arithmetic encoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/decoder_harness.h"

struct AtMoveEntry {
    uint32_t stripe;
    uint32_t layer;
    uint32_t plane;
    uint32_t line;  // row within the stripe (YAT)
    int8_t tx;
};

struct EncodeSettings {
    uint8_t layers = 0;          // D
    uint8_t options = 0x08;      // Options byte (TPBON by default)
    uint8_t order = 3;           // Order byte
    uint8_t mx = 8;
    uint32_t L0 = 4;
    bool paletteSegment = false;
    uint8_t hostByte = 0;
    std::vector<AtMoveEntry> atMoves;
    // True when the stripe data entity of (stripe, layer, plane) ends with SDRST.
    std::function<bool(uint32_t stripe, uint32_t layer, uint32_t plane)> sdrst;
    // Bytes put in front of the k-th stripe data entity in file order (before its
    // ATMOVE segments); entity count (after the last one) gets the bytes at the end.
    std::function<Bytes(uint32_t entity)> before;
};

struct EncodedFile {
    Bytes bytes;
    std::vector<Image> layers;  // layers[d]: the image of layer d (layers[D] is the input)
    uint32_t dpMismatches = 0;  // pixels that deterministic prediction would get wrong (must be 0)
};

EncodedFile encodeTestFile(const Image& image, const EncodeSettings& settings);

// The layer below image, made with the resolution-reduction table, plane by plane.
Image reduceForTest(const Image& image);

// Images for the decoder tests: random pixels with density ones/256 per plane (their own
// seeded pattern, kept apart from randomImage so that these tests keep their images), and text-like
// strokes (runs of equal rows, so typical prediction finds work).
Image noiseImage(uint32_t width, uint32_t height, uint32_t P, uint32_t seed, uint32_t ones = 128);
Image strokeImage(uint32_t width, uint32_t height, uint32_t P, uint32_t seed);
