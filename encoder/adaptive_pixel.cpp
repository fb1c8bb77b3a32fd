#include "encoder/adaptive_pixel.h"

#include "format/markers.h"

int32_t decideAtMove(const AtStatistics& stats, uint32_t mx, uint32_t kmin, uint32_t cur) {
    if (mx < kmin || mx > AT_MAX_OFFSET || cur > mx) return -1;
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
    if (cur == 0) {
        const uint32_t c0 = stats.counts[0];
        const uint32_t hi = cmax > c0 ? cmax : c0;
        const uint32_t lo = cmin < c0 ? cmin : c0;
        if (!(hi - lo > (n >> 3))) return -1;
    }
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
