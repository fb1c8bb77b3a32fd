// Choosing the adaptive template pixel of a stripe: counts of how often each
// candidate position agrees with the pixel coded, the decision whether to move it,
// and the ATMOVE segment that announces a move.
#pragma once

#include <cstdint>
#include <cstring>

#include "arith/output_file.h"
#include "format/limits.h"

// The decision is taken once more than this many pixels have been counted.
inline constexpr uint32_t AT_DECISION_SAMPLES = 2048;

struct AtStatistics {
    uint32_t counts[MAX_AT_OFFSET_FORMAT + 1];  // [0] the default position, [k] offset k
    uint32_t samples;                    // pixels counted
};

// The offset to move to (0..mx) when the counts call for a move, or -1 to stay.
// kmin is the smallest offset the template allows (3 or 5), cur the offset in use.
// Every difference is taken in unsigned 32-bit arithmetic, so a negative one counts
// as very large.
int32_t decideAtMove(const AtStatistics& stats, uint32_t mx, uint32_t kmin, uint32_t cur);

// Adds one line to the counts, 32 pixels at a time: for every pixel x with
// mx <= x < end, whether it equals pixel x + dx of the line above (the default
// candidate; a null line counts as all 0) and, for k = kmin..mx, pixel x - k of its
// own line. Both lines are `bytes` long; mx >= kmin and x + dx >= 0 for every x counted.
// mx up to MAX_AT_OFFSET: the line and its previous word hold every offset.
void countAtLine(AtStatistics& stats, const uint8_t* line, const uint8_t* above, uint32_t bytes, uint32_t end,
                 uint32_t mx, uint32_t kmin, int32_t dx);

// The same counts for any mx up to MAX_AT_OFFSET_FORMAT, from the words further back
// (adaptive_pixel_far.cpp): the far stripe coders' (stripe_far.cpp).
void countFarAtLine(AtStatistics& stats, const uint8_t* line, const uint8_t* above, uint32_t bytes, uint32_t end,
                    uint32_t mx, uint32_t kmin, int32_t dx);

// Bits set in v (no population-count instruction is assumed of the target).
inline uint32_t bitCount(uint32_t v) {
    v -= (v >> 1) & 0x55555555u;
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return (v * 0x01010101u) >> 24;
}

// Pixel x + dx of the line above for the 32 pixels of the word, from the words before,
// at and after it.
inline uint32_t abovePixels(uint32_t abovePrev, uint32_t aboveCur, uint32_t aboveNext, int32_t dx) {
    return dx >= 0 ? uint32_t(((uint64_t(aboveCur) << 32) | aboveNext) >> (32 - dx))
                   : uint32_t(((uint64_t(abovePrev) << 32) | aboveCur) >> -dx);
}

// Puts ESC ATMOVE, the line (4 bytes, most significant first), tx and ty = 0.
void putAtMove(OutputFile* file, uint32_t line, uint8_t tx);

// The first pass of a stripe: countLine(stats, j) counts line j of the stripe until
// more than AT_DECISION_SAMPLES pixels are seen; then the decision is taken once and
// a move is announced at once, ahead of the coded data. Returns the stripe line from
// which the new offset (*newX) applies, or -1 when the pixel stays.
template <typename CountLine>
int32_t chooseAtMove(OutputFile* file, uint32_t lines, uint32_t mx, uint32_t kmin, uint32_t cur, uint8_t* newX,
                     CountLine countLine) {
    if (mx < kmin) return -1;  // no offset to move to (mx 0 included)
    AtStatistics stats;
    std::memset(&stats, 0, sizeof stats);
    for (uint32_t j = 0; j < lines; ++j) {
        if (stats.samples > AT_DECISION_SAMPLES) {
            const int32_t best = decideAtMove(stats, mx, kmin, cur);
            if (best < 0) return -1;
            *newX = uint8_t(best);
            putAtMove(file, j, *newX);
            return int32_t(j);
        }
        countLine(stats, j);
    }
    return -1;
}

// Ends a stripe data entity: ESC SDNORM, then every byte still buffered is written.
// FLT_SUCCESS, or FLT_ERR_WRITE when any write of the file has failed so far.
int32_t finishStripe(OutputFile* file);
