#include "encoder/stripe_differential.h"

#include <cstring>

#include "encoder/adaptive_pixel.h"
#include "encoder/stripe_rows.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"
#include "tables/deterministic_prediction_table.h"

namespace {



// Lines of the stripe being coded and of the layer below, for one line y.
struct DiffRows {
    const uint8_t* line;       // line y
    const uint8_t* above1;     // line y - 1, or null
    const uint8_t* above2;     // line y - 2, or null
    const uint8_t* lowAbove;   // low line Y - 1, or null
    const uint8_t* lowCur;     // low line Y
    const uint8_t* lowBelow;   // low line Y + 1, or Y itself by the bottom rule
};

// Adds one line to the adaptive-pixel counts: for every pixel with x >= mx, whether
// it equals the default candidate (x - 1, y - 1) and each (x - k, y).
void countLine(AtStatistics& stats, const uint8_t* line, const uint8_t* above, uint32_t w, uint32_t mx) {
    uint32_t history = 0;  // bit k - 1: pixel x - k
    for (uint32_t x = 0; x < mx && x < w; ++x) history = (history << 1) | pixelAt(line, x);
    for (uint32_t x = mx; x < w; ++x) {
        const uint32_t p = pixelAt(line, x);
        const uint32_t a = above && x >= 1 ? pixelAt(above, x - 1) : 0;
        stats.counts[0] += p == a ? 1 : 0;
        const uint32_t same = p ? history : ~history;
        for (uint32_t k = AT_MIN_OFFSET_DIFFERENTIAL; k <= mx; ++k) stats.counts[k] += (same >> (k - 1)) & 1;
        ++stats.samples;
        history = (history << 1) | p;
    }
}

// Low columns 8m .. 8m + 7 of a low-resolution row, with one column on either side:
// column 8m + k in bit 15 - k (columns outside the row, or a missing row, are 0).
inline uint32_t lowColumns(const uint8_t* row, uint32_t m, uint32_t bytes) {
    if (!row) return 0;
    uint32_t v = uint32_t(row[m]) << 8;
    if (m > 0) v |= uint32_t(row[m - 1]) << 16;
    if (m + 1 < bytes) v |= row[m + 1];
    return v;
}

// For the 8 pairs of a 16-pixel window (pixel 2k and 2k + 1 in bits 15 - 2k and
// 14 - 2k), bit 7 - k: the OR (or AND) of pair k.
inline uint32_t compressPairs(uint32_t v) {
    v &= 0x5555;
    v = (v | (v >> 1)) & 0x3333;
    v = (v | (v >> 2)) & 0x0F0F;
    return (v | (v >> 4)) & 0x00FF;
}
inline uint32_t pairsOr(uint32_t u) { return compressPairs(u | (u >> 1)); }
inline uint32_t pairsAnd(uint32_t u) { return compressPairs(u & (u >> 1)); }

// Pixels 16m .. 16m + 15 of a row.
inline uint32_t highPixels(const uint8_t* row, uint32_t m, uint32_t bytes) {
    uint32_t u = uint32_t(row[2 * m]) << 8;
    if (2 * m + 1 < bytes) u |= row[2 * m + 1];
    return u;
}

// Typical prediction of the pair of lines y (first) and y + 1 (second, or y again
// when it is the last line): typical when every block of four pixels whose nine
// low-resolution neighbours agree has their value. Records per low column whether
// its neighbours agree (0 or 1: their value; DP_NOT_DETERMINED: not alike); stops at the first eight
// columns that break the pair. Eight low columns are looked at together.
bool isTypicalPair(const DiffRows& rows, const uint8_t* second, uint32_t bpl, uint32_t lowW, uint32_t bplLow,
                   uint8_t* columnStates) {
    for (uint32_t m = 0; m < bplLow; ++m) {
        uint32_t any = 0, all = 0xFF;
        const uint8_t* const lowRows[3] = {rows.lowAbove, rows.lowCur, rows.lowBelow};
        for (const uint8_t* row : lowRows) {
            const uint32_t v = lowColumns(row, m, bplLow);
            any |= ((v | (v << 1) | (v >> 1)) >> 8) & 0xFF;
            all &= ((v & (v << 1) & (v >> 1)) >> 8) & 0xFF;
        }
        const uint32_t count = lowW - 8 * m < 8 ? lowW - 8 * m : 8;
        const uint32_t valid = (0xFF00u >> count) & 0xFF;
        const uint32_t zeros = ~any & valid;
        const uint32_t ones = all & valid;
        const uint32_t first = highPixels(rows.line, m, bpl);
        const uint32_t next = highPixels(second, m, bpl);
        if ((zeros & (pairsOr(first) | pairsOr(next))) != 0) return false;
        if ((ones & ~(pairsAnd(first) & pairsAnd(next))) != 0) return false;
        uint8_t* states = columnStates + 8 * m;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t bit = 0x80u >> k;
            states[k] = (zeros & bit) ? 0 : (ones & bit) ? 1 : DP_NOT_DETERMINED;
        }
    }
    return true;
}

// The window a register holds at byte i of a row before that byte's successor is
// taken in: bytes i - 2, i - 1 and i in bits 31..8.
inline uint32_t windowAt(const uint8_t* row, uint32_t i) {
    if (!row) return 0;
    uint32_t v = uint32_t(row[i]) << 8;
    if (i >= 1) v |= uint32_t(row[i - 1]) << 16;
    if (i >= 2) v |= uint32_t(row[i - 2]) << 24;
    return v;
}

// The pixels of a line before byte i, pixel 8i - 1 in bit 0.
inline uint32_t pixelsBefore(const uint8_t* row, uint32_t i) {
    uint32_t v = 0;
    for (uint32_t k = i >= 4 ? i - 4 : 0; k < i; ++k) v = (v << 8) | row[k];
    return v;
}

// Codes the pixels of line y that neither prediction supplies.
// AT_DEFAULT: the adaptive pixel sits at (x - 1, y - 1); otherwise at (x - tx, y).
// DP: deterministic prediction is on.
template <bool AT_DEFAULT, bool DP>
void codeLine(ArithEncoder* coder, OutputFile* out, const DiffRows& rows, uint32_t w, uint32_t bpl, uint32_t lowW,
              uint32_t bplLow, uint32_t y, uint32_t tx, bool typicalPair, const uint8_t* columnStates,
              const uint8_t* dpTable) {
    const uint32_t yOdd = y & 1;
    uint32_t curBits = 0;
    uint32_t above1 = rows.above1 ? uint32_t(rows.above1[0]) << 8 : 0;       // (x, y - 1) in bit 15
    uint32_t above2 = rows.above2 ? uint32_t(rows.above2[0]) << 8 : 0;       // (x, y - 2) in bit 15
    uint32_t lowAbove = rows.lowAbove ? uint32_t(rows.lowAbove[0]) << 8 : 0;  // (X, Y - 1) in bit 15
    uint32_t lowCur = uint32_t(rows.lowCur[0]) << 8;                          // (X, Y) in bit 15
    uint32_t lowBelow = uint32_t(rows.lowBelow[0]) << 8;                      // (X, Y + 1) in bit 15

    for (uint32_t x = 0; x < w; ++x) {
        // Sixteen pixels whose eight blocks typical prediction supplies are skipped
        // whole; the registers are then set up afresh from the rows.
        while (typicalPair && (x & 15) == 0) {
            const uint32_t X = x >> 1;
            const uint32_t end = X + 8 < lowW ? X + 8 : lowW;
            uint32_t k = X;
            while (k < end && columnStates[k] != DP_NOT_DETERMINED) ++k;
            if (k < end) break;
            x += 16;
            if (x >= w) return;
            const uint32_t i = x >> 3;
            curBits = pixelsBefore(rows.line, i);
            above1 = windowAt(rows.above1, i);
            above2 = windowAt(rows.above2, i);
            lowAbove = windowAt(rows.lowAbove, x >> 4);
            lowCur = windowAt(rows.lowCur, x >> 4);
            lowBelow = windowAt(rows.lowBelow, x >> 4);
        }
        if ((x & 15) == 0 && (x >> 4) + 1 < bplLow) {
            const uint32_t next = (x >> 4) + 1;
            lowCur |= rows.lowCur[next];
            lowBelow |= rows.lowBelow[next];
            if (rows.lowAbove) lowAbove |= rows.lowAbove[next];
        }
        if ((x & 7) == 0 && (x >> 3) + 1 < bpl) {
            const uint32_t next = (x >> 3) + 1;
            if (rows.above1) above1 |= rows.above1[next];
            if (rows.above2) above2 |= rows.above2[next];
        }
        const uint32_t pixel = pixelAt(rows.line, x);
        const uint32_t xOdd = x & 1;
        bool predicted = typicalPair && columnStates[x >> 1] != DP_NOT_DETERMINED;
        if (!predicted && DP) {
            predicted =
                dpTable[deterministicSlot(curBits, above1, above2, lowAbove, lowCur, xOdd, yOdd)] != DP_NOT_DETERMINED;
        }
        if (!predicted) {
            const uint32_t aboveMask = AT_DEFAULT ? DIFFERENTIAL_ABOVE_DEFAULT : DIFFERENTIAL_ABOVE_MOVED;
            const uint32_t adaptive = AT_DEFAULT ? 0 : (curBits >> (tx - 1)) & 1;
            const int cx =
                differentialContext(curBits, above1, above2, lowCur, lowBelow, xOdd, yOdd, aboveMask, adaptive);
            arithEncode(coder, cx, int(pixel), out);
        }
        curBits = (curBits << 1) | pixel;
        above1 <<= 1;
        above2 <<= 1;
        if (xOdd) {
            lowAbove <<= 1;
            lowCur <<= 1;
            lowBelow <<= 1;
        }
    }
}

}  // namespace

int32_t encodeStripeDifferential(EncoderState* state, uint32_t stripe, uint32_t layer, uint32_t plane) {
    const uint32_t t = state->topLayer;
    const uint32_t k = t - layer;
    const uint32_t w = ceilShift(state->width, k);
    const uint32_t H = ceilShift(state->height, k);
    const uint32_t h = state->L0 << layer;
    const uint32_t lowW = ceilShift(w, 1);
    const uint32_t lowH = ceilShift(H, 1);
    const uint32_t bpl = bytesPerRow(w);
    const uint32_t bplLow = bytesPerRow(lowW);
    const bool tpdon = (state->options & OPT_TPDON) != 0;
    const bool dpon = (state->options & OPT_DPON) != 0 && state->dpTable;
    const uint32_t mx = state->MX;
    OutputFile* out = state->output;

    const uint32_t firstLine = stripe * h;
    const uint32_t lines = H - firstLine < h ? H - firstLine : h;
    const StripeRows rows = stripeRowsOf(state, layer == t, firstLine, bpl);
    const uint8_t* lowRows = state->lowRows;
    ArithEncoder* coder = startStripeCoder(state, stripe, plane);

    // First pass: count agreements until enough pixels are seen, then decide once.
    uint8_t atNewX = 0;
    const int32_t atLine =
        chooseAtMove(out, lines, mx, AT_MIN_OFFSET_DIFFERENTIAL, state->atX[plane], &atNewX, [&](AtStatistics& stats, uint32_t j) {
            countLine(stats, rows.line(j), rows.lineAbove(j, 1), w, mx);
        });

    // Second pass: code the lines, a pair at a time for typical prediction.
    bool typicalPair = false;
    for (uint32_t j = 0; j < lines; ++j) {
        if (int32_t(j) == atLine) state->atX[plane] = atNewX;
        const uint32_t y = firstLine + j;
        const uint32_t Y = y >> 1;
        DiffRows r;
        r.line = rows.line(j);
        r.above1 = rows.lineAbove(j, 1);
        r.above2 = rows.lineAbove(j, 2);
        r.lowCur = lowRows + (j >> 1) * bplLow;
        r.lowAbove = Y >= 1 ? r.lowCur - bplLow : nullptr;
        // The last low line of the stripe or of the layer stands in for the one below.
        const bool bottom = (j >> 1) >= (h >> 1) - 1 || Y >= lowH - 1;
        r.lowBelow = bottom ? r.lowCur : r.lowCur + bplLow;

        if (tpdon && (j & 1) == 0) {
            const bool alone = j == h - 1 || y == H - 1;
            const uint8_t* second = alone ? r.line : r.line + bpl;
            typicalPair = isTypicalPair(r, second, bpl, lowW, bplLow, state->columnStates);
            arithEncode(coder, TP_CONTEXT_DIFFERENTIAL, typicalPair ? 0 : 1, out);
        }
        const uint32_t tx = state->atX[plane];
        if (tx == 0) {
            if (dpon)
                codeLine<true, true>(coder, out, r, w, bpl, lowW, bplLow, y, tx, typicalPair, state->columnStates,
                                     state->dpTable);
            else
                codeLine<true, false>(coder, out, r, w, bpl, lowW, bplLow, y, tx, typicalPair, state->columnStates,
                                      state->dpTable);
        } else {
            if (dpon)
                codeLine<false, true>(coder, out, r, w, bpl, lowW, bplLow, y, tx, typicalPair, state->columnStates,
                                      state->dpTable);
            else
                codeLine<false, false>(coder, out, r, w, bpl, lowW, bplLow, y, tx, typicalPair, state->columnStates,
                                       state->dpTable);
        }
    }

    arithFlush(coder, out);
    return finishStripe(out);
}
