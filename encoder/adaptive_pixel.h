// Choosing the adaptive template pixel of a stripe: counts of how often each
// candidate position agrees with the pixel coded, the decision whether to move it,
// and the ATMOVE segment that announces a move.
#pragma once

#include <cstdint>

#include "arith/output_file.h"

// Largest offset the header allows for the adaptive pixel.
inline constexpr uint32_t AT_MAX_OFFSET = 32;
// The decision is taken once more than this many pixels have been counted.
inline constexpr uint32_t AT_DECISION_SAMPLES = 2048;

struct AtStatistics {
    uint32_t counts[AT_MAX_OFFSET + 1];  // [0] the default position, [k] offset k
    uint32_t samples;                    // pixels counted
};

// The offset to move to (0..mx) when the counts call for a move, or -1 to stay.
// kmin is the smallest offset the template allows (3 or 5), cur the offset in use.
// Every difference is taken in unsigned 32-bit arithmetic, so a negative one counts
// as very large.
int32_t decideAtMove(const AtStatistics& stats, uint32_t mx, uint32_t kmin, uint32_t cur);

// Puts ESC ATMOVE, the line (4 bytes, most significant first), tx and ty = 0.
void putAtMove(OutputFile* file, uint32_t line, uint8_t tx);

// Ends a stripe data entity: ESC SDNORM, then every byte still buffered is written.
// FLT_SUCCESS, or FLT_ERR_WRITE when any write of the file has failed so far.
int32_t finishStripe(OutputFile* file);
