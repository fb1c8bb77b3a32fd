#include "encoder/stripe_lowest.h"

#include <cstring>

#include "encoder/adaptive_pixel.h"
#include "encoder/stripe_rows.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"

namespace {

bool isAllZero(const uint8_t* row, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (row[i]) return false;
    return true;
}

// Adds one line to the adaptive-pixel counts: for every pixel with mx <= x < w - 2,
// whether it equals the default candidate (x + 2, y - 1) and each (x - k, y).
void countLine(AtStatistics& stats, const uint8_t* line, const uint8_t* above, uint32_t w, uint32_t mx,
               uint32_t kmin) {
    uint32_t history = 0;  // bit k - 1: pixel x - k
    for (uint32_t x = 0; x < mx && x < w; ++x) history = (history << 1) | pixelAt(line, x);
    for (uint32_t x = mx; x + 2 < w; ++x) {
        const uint32_t p = pixelAt(line, x);
        const uint32_t a = above ? pixelAt(above, x + 2) : 0;
        stats.counts[0] += p == a ? 1 : 0;
        const uint32_t same = p ? history : ~history;
        for (uint32_t k = kmin; k <= mx; ++k) stats.counts[k] += (same >> (k - 1)) & 1;
        ++stats.samples;
        history = (history << 1) | p;
    }
}

// Codes the pixels of one line with the three-line (TWO_LINE false) or two-line
// template. above1 and above2 are lines y - 1 and y - 2, null where they do not exist.
// AT_DEFAULT: the adaptive pixel sits at (x + 2, y - 1); otherwise at (x - tx, y).
template <bool TWO_LINE, bool AT_DEFAULT>
void codeLine(ArithEncoder* coder, OutputFile* out, const uint8_t* line, const uint8_t* above1,
              const uint8_t* above2, uint32_t w, uint32_t bpl, uint32_t tx) {
    uint32_t curBits = 0;
    uint32_t window1 = above1 ? uint32_t(above1[0]) << 8 : 0;  // (x, y - 1) in bit 15
    uint32_t window2 = above2 ? uint32_t(above2[0]) << 8 : 0;  // (x, y - 2) in bit 15
    for (uint32_t i = 0; i < bpl; ++i) {
        if (i + 1 < bpl) {
            if (above1) window1 |= above1[i + 1];
            if (above2) window2 |= above2[i + 1];
        }
        const uint32_t byte = line[i];
        const uint32_t end = w - 8 * i < 8 ? w - 8 * i : 8;
        for (uint32_t b = 0; b < end; ++b) {
            const uint32_t pixel = (byte >> (7 - b)) & 1;
            const uint32_t adaptive = AT_DEFAULT ? 0 : (curBits >> (tx - 1)) & 1;
            const int cx =
                lowestContext<TWO_LINE>(curBits, window1, window2, lowestAboveMask<TWO_LINE>(AT_DEFAULT), adaptive);
            arithEncode(coder, cx, int(pixel), out);
            curBits = (curBits << 1) | pixel;
            window1 <<= 1;
            if (!TWO_LINE) window2 <<= 1;
        }
    }
}

void codeLineWith(bool twoLine, uint32_t tx, ArithEncoder* coder, OutputFile* out, const uint8_t* line,
                  const uint8_t* above1, const uint8_t* above2, uint32_t w, uint32_t bpl) {
    if (twoLine) {
        if (tx == 0)
            codeLine<true, true>(coder, out, line, above1, above2, w, bpl, tx);
        else
            codeLine<true, false>(coder, out, line, above1, above2, w, bpl, tx);
    } else {
        if (tx == 0)
            codeLine<false, true>(coder, out, line, above1, above2, w, bpl, tx);
        else
            codeLine<false, false>(coder, out, line, above1, above2, w, bpl, tx);
    }
}

}  // namespace

int32_t encodeStripeLowest(EncoderState* state, uint32_t stripe, uint32_t /*layer*/, uint32_t plane) {
    const uint32_t t = state->topLayer;
    const uint32_t w = ceilShift(state->width, t);
    const uint32_t h = ceilShift(state->height, t);
    const uint32_t bpl = bytesPerRow(w);
    const uint32_t l0 = state->L0;
    const bool twoLine = (state->options & OPT_LRLTWO) != 0;
    const bool tpbon = (state->options & OPT_TPBON) != 0;
    const uint32_t kmin = twoLine ? AT_MIN_OFFSET_TWO_LINE : AT_MIN_OFFSET_THREE_LINE;
    const uint32_t mx = state->MX;
    OutputFile* out = state->output;

    const uint32_t firstLine = stripe * l0;
    const uint32_t lines = h - firstLine < l0 ? h - firstLine : l0;
    const StripeRows rows = stripeRowsOf(state, t == 0, firstLine, bpl);
    ArithEncoder* coder = startStripeCoder(state, stripe, plane);

    // First pass: count agreements until enough pixels are seen, then decide once.
    uint8_t atNewX = 0;
    const int32_t atLine =
        chooseAtMove(out, lines, mx, kmin, state->atX[plane], &atNewX, [&](AtStatistics& stats, uint32_t j) {
            countLine(stats, rows.line(j), rows.lineAbove(j, 1), w, mx, kmin);
        });

    // Whether the line above the stripe repeats its own line above (or is all 0
    // when it is the first line of the image).
    bool previousTypical = false;
    if (stripe > 0 && tpbon) {
        const uint8_t* above = rows.lineAbove(0, 1);
        const uint8_t* above2 = rows.lineAbove(0, 2);
        previousTypical = above2 ? std::memcmp(above, above2, bpl) == 0 : isAllZero(above, bpl);
    }

    // Second pass: code the lines.
    for (uint32_t j = 0; j < lines; ++j) {
        if (int32_t(j) == atLine) state->atX[plane] = atNewX;
        const uint8_t* line = rows.line(j);
        const uint8_t* above1 = rows.lineAbove(j, 1);
        if (tpbon) {
            const bool typical = above1 ? std::memcmp(line, above1, bpl) == 0 : isAllZero(line, bpl);
            arithEncode(coder, twoLine ? TP_CONTEXT_TWO_LINE : TP_CONTEXT_THREE_LINE,
                        typical == previousTypical ? 1 : 0, out);
            previousTypical = typical;
            if (typical) continue;
        }
        codeLineWith(twoLine, state->atX[plane], coder, out, line, above1, rows.lineAbove(j, 2), w, bpl);
    }

    arithFlush(coder, out);
    return finishStripe(out);
}
