// The counts for an MX beyond the registers (up to 127), the far stripe coders' alone
// (stripe_far.cpp): apart from countAtLine so that the module links none of it.
#include "encoder/adaptive_pixel.h"

#include "format/byte_order.h"

// Pixel x - k of the line comes from words j - k / 32 - 1 and j - k / 32, so the four
// words before the current one are kept.
void countFarAtLine(AtStatistics& stats, const uint8_t* line, const uint8_t* above, uint32_t bytes, uint32_t end,
                    uint32_t mx, uint32_t kmin, int32_t dx) {
    if (mx >= end) return;
    constexpr int64_t KEPT = (MAX_AT_OFFSET_FORMAT >> 5) + 1;
    static_assert(KEPT == 4);
    const int64_t first = mx >> 5;
    uint32_t words[KEPT + 1];  // words[KEPT - i]: word j - i
    for (int64_t i = 0; i < KEPT; ++i) words[i] = bigEndianRowWord(line, bytes, first - KEPT + i);
    uint32_t abovePrev = bigEndianRowWord(above, bytes, first - 1);
    uint32_t aboveCur = bigEndianRowWord(above, bytes, first);
    for (int64_t j = first; j * 32 < int64_t(end); ++j) {
        words[KEPT] = bigEndianRowWord(line, bytes, j);
        const uint32_t cur = words[KEPT];
        const uint32_t aboveNext = bigEndianRowWord(above, bytes, j + 1);
        const uint32_t x = uint32_t(j) * 32;
        uint32_t valid = 0xFFFFFFFFu;
        if (x < mx) valid >>= mx - x;
        if (end - x < 32) valid &= ~(0xFFFFFFFFu >> (end - x));
        const uint32_t candidate = abovePixels(abovePrev, aboveCur, aboveNext, dx);
        const uint32_t pixels = bitCount(valid);
        stats.counts[0] += bitCount(~(cur ^ candidate) & valid);
        for (uint32_t k = kmin; k <= mx; ++k) {
            const uint32_t q = k >> 5;
            const uint64_t pair = (uint64_t(words[KEPT - q - 1]) << 32) | words[KEPT - q];
            stats.counts[k] += bitCount(~(cur ^ uint32_t(pair >> (k & 31))) & valid);
        }
        stats.samples += pixels;
        for (int64_t i = 0; i < KEPT; ++i) words[i] = words[i + 1];
        abovePrev = aboveCur;
        aboveCur = aboveNext;
    }
}
