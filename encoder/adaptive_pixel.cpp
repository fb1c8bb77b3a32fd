#include "encoder/adaptive_pixel.h"

#include "format/byte_order.h"
#include "format/markers.h"

void countAtLine(AtStatistics& stats, const uint8_t* line, const uint8_t* above, uint32_t bytes, uint32_t end,
                 uint32_t mx, uint32_t kmin, int32_t dx) {
    if (mx >= end) return;
    // Words of the line and of the line above, the one before and the one after.
    const int64_t first = mx >> 5;
    uint32_t prev = bigEndianRowWord(line, bytes, first - 1);
    uint32_t abovePrev = bigEndianRowWord(above, bytes, first - 1);
    uint32_t aboveCur = bigEndianRowWord(above, bytes, first);
    for (int64_t j = first; j * 32 < int64_t(end); ++j) {
        const uint32_t cur = bigEndianRowWord(line, bytes, j);
        const uint32_t aboveNext = bigEndianRowWord(above, bytes, j + 1);
        const uint32_t x = uint32_t(j) * 32;
        uint32_t valid = 0xFFFFFFFFu;
        if (x < mx) valid >>= mx - x;
        if (end - x < 32) valid &= ~(0xFFFFFFFFu >> (end - x));
        // Pixel x + dx of the line above and pixel x - k of the line, for the 32 pixels.
        const uint32_t candidate = abovePixels(abovePrev, aboveCur, aboveNext, dx);
        const uint32_t pixels = bitCount(valid);
        stats.counts[0] += bitCount(~(cur ^ candidate) & valid);
        if ((cur | prev) == 0) {  // white: every offset agrees
            for (uint32_t k = kmin; k <= mx; ++k) stats.counts[k] += pixels;
        } else {
            const uint64_t pair = (uint64_t(prev) << 32) | cur;
            for (uint32_t k = kmin; k <= mx; ++k) stats.counts[k] += bitCount(~(cur ^ uint32_t(pair >> k)) & valid);
        }
        stats.samples += pixels;
        prev = cur;
        abovePrev = aboveCur;
        aboveCur = aboveNext;
    }
}

int32_t decideAtMove(const AtStatistics& stats, uint32_t mx, uint32_t kmin, uint32_t cur) {
    if (mx < kmin || mx > MAX_AT_OFFSET_FORMAT || cur > mx) return -1;
    const uint32_t n = stats.samples;
    uint32_t cmax = stats.counts[kmin];
    uint32_t cmin = stats.counts[kmin];
    for (uint32_t k = kmin + 1; k <= mx; ++k) {
        if (stats.counts[k] > cmax) cmax = stats.counts[k];
        if (stats.counts[k] < cmin) cmin = stats.counts[k];
    }
    // The best position; the default wins ties, then the smallest offset.
    uint32_t best = 0;
    for (uint32_t k = kmin; k <= mx; ++k)
        if (stats.counts[k] > stats.counts[best]) best = k;

    const uint32_t c = stats.counts[cur];
    const uint32_t misses = n - cmax;
    if (!(misses < (n >> 3))) return -1;
    if (!(cmax - c > misses)) return -1;
    if (!(cmax - c > (n >> 4))) return -1;
    if (!(c + cmax - n > misses)) return -1;
    if (!(c + cmax - n > (n >> 4))) return -1;
    if (!(cmax - cmin > (n >> 2))) return -1;
    // The seventh condition, for the default place (max(cmax, counts[0]) -
    // min(cmin, counts[0]) > n / 8), follows from the sixth: that spread is at least
    // cmax - cmin, already more than n / 4.
    return int32_t(best);
}

void putAtMove(OutputFile* file, uint32_t line, uint8_t tx) {
    putOutputByte(file, MARKER_ESC);
    putOutputByte(file, MARKER_ATMOVE);
    putOutputByte(file, uint8_t(line >> 24));
    putOutputByte(file, uint8_t(line >> 16));
    putOutputByte(file, uint8_t(line >> 8));
    putOutputByte(file, uint8_t(line));
    putOutputByte(file, tx);
    putOutputByte(file, 0);
}

int32_t finishStripe(OutputFile* file) {
    putOutputByte(file, MARKER_ESC);
    putOutputByte(file, MARKER_SDNORM);
    // The sticky failure covers the coded bytes, the marker and this last write.
    if (file->fill > 0) return flushOutput(file);
    return file->failed ? FLT_ERR_WRITE : FLT_SUCCESS;
}
