// A slow, clarity-first JBIG decoder: the yardstick that the tests hold the module's
// decoder and the files of its encoder against.
//
// It shares no code with the module's coder: it has its own arithmetic decoder and
// works on the whole file in memory. Every layer of every plane is kept as a whole
// image of one byte per pixel, and every context is formed from the pixels directly
// (a pixel outside the image, or above the stripe after a statistics restart, is 0).
// Only the constant tables (probability estimation, deterministic prediction) are
// taken from tables/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/image.h"

struct ReferenceResult {
    bool ok = false;         // the image is complete, or an ABORT segment ended it
    bool aborted = false;    // an ABORT segment ended the image
    bool truncated = false;  // the file ended before the image was complete
    std::string error;       // why ok is false
    uint32_t planes = 0;     // P of the header (0 when the header was refused)
    uint32_t stripesEnded = 0;  // stripe data entities ended by SDNORM or SDRST
    uint64_t decisions = 0;     // arithmetic decisions decoded (the benchmarks' work measure)
    // Index d is layer d, 0 to D, with the heights of the final YD (after NEWLEN).
    // Also filled when ok is false: what was decoded before the failure, 0 elsewhere.
    std::vector<Image> layers;
};

struct ReferenceOptions {
    // Take the module's palette segment (P <= 8, "JBG" at bytes 7..9 after the header)
    // off the front of the stream as the loader does: without looking at its ESC and
    // code bytes, its length from the low 16 bits of LC. Otherwise it is decoded as
    // the COMMENT segment it is.
    bool skipPaletteSegment = true;
    // Decode progressive files with DPON set, through the module's own
    // deterministic-prediction table; otherwise such files are refused.
    bool allowDpon = true;
};

ReferenceResult referenceDecode(const std::vector<uint8_t>& file, const ReferenceOptions& options = {});

// The index into the DeterministicPredictionTable of pixel (x, y) of a differential
// layer, formed as the reference decoder forms it from that layer (`high`) and the
// layer below it (`low`); pixels outside an image count as 0, a non-zero value as 1.
uint32_t referenceDpIndex(const Image& high, const Image& low, uint32_t x, uint32_t y);
