#include "encoder/stripe_lowest.h"

#include <cstring>

#include "encoder/adaptive_pixel.h"
#include "encoder/line_coder_lowest.h"
#include "encoder/stripe_rows.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/templates.h"
#include "format/typical_prediction.h"

int32_t encodeStripeLowest(EncoderState* state, uint32_t stripe, uint32_t plane, const uint8_t* stripeRows) {
    const uint32_t t = state->topLayer;
    const uint32_t w = ceilShift(state->width, t);
    const uint32_t h = ceilShift(state->height, t);
    const uint32_t bpl = bytesPerRow(w);
    const uint32_t l0 = state->L0;
    const bool twoLine = (state->options & OPT_LRLTWO) != 0;
    const bool tpbon = (state->options & OPT_TPBON) != 0;
    const uint32_t kmin = twoLine ? AT_MIN_OFFSET_TWO_LINE : AT_MIN_OFFSET_THREE_LINE;
    const uint32_t mx = state->MX;
    OutputFile* out = &state->output;

    const uint32_t firstLine = stripe * l0;
    const uint32_t lines = h - firstLine < l0 ? h - firstLine : l0;
    const StripeRows rows = stripeRowsOf(stripeRows, t == 0, firstLine, bpl);
    ArithEncoder* coder = startStripeCoder(state, stripe, plane);

    // First pass: count agreements until enough pixels are seen, then decide once.
    uint8_t atNewX = 0;
    const int32_t atLine =
        chooseAtMove(out, lines, mx, kmin, state->atX[plane], &atNewX, [&](AtStatistics& stats, uint32_t j) {
            countAtLine(stats, rows.line(j), rows.lineAbove(j, 1), bpl, w - 2, mx, kmin, 2);
        });

    // Whether the line above the stripe repeats its own line above (or is all 0
    // when it is the first line of the image).
    bool previousTypical = false;
    if (stripe > 0 && tpbon) {
        const uint8_t* above = rows.lineAbove(0, 1);
        const uint8_t* above2 = rows.lineAbove(0, 2);
        previousTypical = isTypicalRow(above, above2, bpl);
    }

    // Second pass: code the lines, the coder's registers in locals throughout.
    ArithRun run = arithOpen(coder, out);
    for (uint32_t j = 0; j < lines; ++j) {
        if (int32_t(j) == atLine) state->atX[plane] = atNewX;
        const uint8_t* line = rows.line(j);
        const uint8_t* above1 = rows.lineAbove(j, 1);
        if (tpbon) {
            const bool typical = isTypicalRow(line, above1, bpl);
            arithCode(run, twoLine ? TP_CONTEXT_TWO_LINE : TP_CONTEXT_THREE_LINE, typicalRowBit(typical, previousTypical));
            previousTypical = typical;
            if (typical) continue;
        }
        codeLowestLineWith(twoLine, state->atX[plane], run, line, above1, rows.lineAbove(j, 2), w, bpl);
    }
    arithClose(run);

    arithFlush(coder, out);
    return finishStripe(out);
}
