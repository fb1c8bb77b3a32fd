// A save followed by loads of every layer the file lists, each checked against the
// layer the bitmap should give: the bitmap itself at full size (as stored: complemented
// when the save normalised a dark one-bit palette), and below it the bitmap reduced
// as often as the layer is smaller. The file is also decoded by the reference decoder
// and its structure checked (one entity per layer, stripe and plane, lowest layer
// first, nothing after the last).
#pragma once

#include <string>
#include <vector>

#include "encoder/encoder_state.h"
#include "tests/support/save_harness.h"

struct RoundTripOptions {
    // Coding parameters for the save; null saves through the module's fltSave.
    const EncoderSettings* settings = nullptr;
    // Decode with the decoder's switch for this module's deterministic-prediction
    // table (through the decoder's own operations, since fltLoad refuses such files).
    bool ownDpTable = false;
    // Decode with the reference decoder too.
    bool reference = true;
};

// Layers of the image as they should come out of the file, index d = layer d.
std::vector<Image> expectedLayers(const Image& stored, uint32_t D, uint32_t XD, uint32_t YD);
// The image halved once with the module's resolution reduction, plane by plane.
Image reduceOnce(const Image& image);

// Saves source (prepared here) and checks every layer; returns the file's bytes.
Bytes checkRoundTrip(SaveSource& source, const RoundTripOptions& options = {});
