// The frame of a differential layer's stripe: the stripe's layer and rows, and each
// row's setup, with the row loop of differential_row.h (and, where the header's MX lets
// the adaptive pixel move beyond the registers, the far row of far_adaptive_pixel.h).
// Included by the one stripe decoder of each kind (stripe_progressive.cpp, and
// stripe_far.cpp for such headers), each taking its row loops in whole.
#pragma once

#include <cstring>

#include "decoder/decoder.h"
#include "decoder/differential_row.h"
#include "decoder/lowest_layer.h"
#include "decoder/row_setup.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/row_kinds.h"
#include "format/template_lanes.h"
#include "format/templates.h"
#include "format/typical_prediction.h"
#include "tables/deterministic_prediction_table.h"

// A row whose adaptive pixel lies beyond the registers (far_adaptive_pixel.h).
template <bool Dp, bool Typical>
bool decodeDifferentialRowFar(ArithWindow& window, DifferentialRegisters& registers, uint32_t& column,
                              const DifferentialRow& row, uint32_t tx);


struct DifferentialFrame {
    uint8_t* image;           // this layer's image
    const uint8_t* lowImage;  // the complete image of the layer below
    uint32_t width, height, stripeHeight, bpl;
    uint32_t lowHeight, bplLow;
    uint32_t firstRow;        // layer row of the stripe's row 0
    LayerState* layer;        // this plane's layer: its offset and typical state
    uint8_t resetSeen;
    const uint8_t* dpTable;   // null: no deterministic prediction
};


static WhiteRun whiteRunFor(int32_t tx, uint32_t rowParity, const uint8_t* dpTable) {
    WhiteRun run;
    run.cxEven = differentialContext(0, 0, 0, 0, 0, 0, rowParity, 0, 0);
    run.cxOdd = differentialContext(0, 0, 0, 0, 0, 1, rowParity, 0, 0);
    // The template's fields seen from a byte's start (format/templates.h derives them);
    // with deterministic prediction also the index's, so that every pixel looks up
    // index 0 of its phase. This module's table leaves both open there; a table that
    // predicts them gets no runs.
    const DifferentialRunMasks masks = differentialRunMasks(tx, rowParity, dpTable != nullptr);
    run.curMask = masks.cur;
    run.above1Mask = masks.above1;
    run.above2Mask = masks.above2;
    run.lowAboveMask = masks.lowAbove;
    run.possible = true;
    if (dpTable) {
        constexpr const DeterministicTemplate& t = DETERMINISTIC_TEMPLATE;
        run.possible = dpTable[rowParity ? t.offset[2] : t.offset[0]] == DP_NOT_DETERMINED &&
                       dpTable[rowParity ? t.offset[3] : t.offset[1]] == DP_NOT_DETERMINED;
    }
    return run;
}


template <bool Far>
static void decodeDifferentialLayer(DecoderState* state, ArithDecoder* coder, const DifferentialFrame& f) {
    uint32_t column = state->column;
    uint32_t line = state->stripeLine;
    DifferentialRegisters r = state->differential;
    const uint32_t bpl = f.bpl;
    const uint32_t bplLow = f.bplLow;
    const uint32_t width = f.width;
    const bool typicalPrediction = (state->options & OPT_TPDON) != 0;
    ArithWindow window = openArithWindow(coder);

    uint32_t y = f.firstRow + line;
    while (line < f.stripeHeight && y < f.height) {
        if (column == 0) applyAtMoves(state, line, &f.layer->atX);
        const int32_t tx = f.layer->atX;
        DifferentialRow k;
        // Adaptive pixel: hi(x - 1, y - 1) at its default place, else hi(x - tx, y)
        // when that pixel is already decoded, 0 otherwise.
        k.atShift = tx > 0 ? uint32_t(tx - 1) : 0;
        k.atMask = tx > 0 ? 1 : 0;

        const uint32_t Y = y >> 1;
        const uint32_t rowParity = y & 1;
        k.rowBits = rowParity << 11;
        k.dpTable = f.dpTable;
        k.run = whiteRunFor(registerOffset<Far>(tx), rowParity, f.dpTable);
        k.lowRow = f.lowImage + size_t(Y) * bplLow;
        // The last low row of a stripe, and of the layer, stands in for the row below it.
        const bool bottom = (line >> 1) + 1 >= (f.stripeHeight >> 1) || Y + 1 >= f.lowHeight;
        k.lowBelowRow = bottom ? k.lowRow : k.lowRow + bplLow;

        if (typicalPrediction && state->lineStart) {
            const int bit = arithDecide(window, TP_CONTEXT_DIFFERENTIAL);
            if (bit < 0) break;
            f.layer->lntp = bit > 0 ? 1 : 0;
            state->lineStart = 0;
        }
        k.typicalPair = typicalPrediction && f.layer->lntp == 0;

        k.row = f.image + size_t(y) * bpl;
        const RowsAbove above = rowsAbove(k.row, line, y, bpl, f.resetSeen);
        k.haveAbove1 = above.have1;
        k.haveAbove2 = above.have2;
        k.up1 = above.up1;
        k.up2 = above.up2;
        // The low row above exists where row y - 2 does (only rows that exist are read).
        k.haveLowAbove = k.haveAbove2;
        k.lowAboveRow = k.haveLowAbove ? k.lowRow - bplLow : k.lowRow;
        k.width = width;
        k.bpl = bpl;
        k.bplLow = bplLow;
        if (column == 0) {
            r.curBits = 0;
            r.above1 = k.haveAbove1 ? uint32_t(k.up1[0]) << 8 : 0;
            r.above2 = k.haveAbove2 ? uint32_t(k.up2[0]) << 8 : 0;
            r.lowAbove = k.haveLowAbove ? uint32_t(k.lowAboveRow[0]) << 8 : 0;
            r.lowCur = uint32_t(k.lowRow[0]) << 8;
            r.lowBelow = uint32_t(k.lowBelowRow[0]) << 8;
        }

        // The row decoder made for this row: with deterministic prediction or not,
        // adaptive pixel at its default place or moved, in a typical pair or not.
        bool complete;
        if constexpr (Far) {
            if (registerOffset<Far>(tx) != tx) {
                complete = withKinds(
                    [&]<bool Dp, bool Typical>() {
                        return decodeDifferentialRowFar<Dp, Typical>(window, r, column, k, uint32_t(tx));
                    },
                    f.dpTable != nullptr, k.typicalPair);
            } else {
                complete = withKinds(
                    [&]<bool Dp, bool DefaultAt, bool Typical>() {
                        return decodeDifferentialRow<Dp, DefaultAt, Typical>(window, r, column, k);
                    },
                    f.dpTable != nullptr, tx == 0, k.typicalPair);
            }
        } else {
            complete = withKinds(
                [&]<bool Dp, bool DefaultAt, bool Typical>() {
                    return decodeDifferentialRow<Dp, DefaultAt, Typical>(window, r, column, k);
                },
                f.dpTable != nullptr, tx == 0, k.typicalPair);
        }
        if (!complete) break;

        alignRowTail(k.row, bpl, width);
        column = 0;
        if (line & 1) state->lineStart = 1;  // the next pair of rows gets its own bit
        ++line;
        ++y;
    }

    closeArithWindow(coder, window);
    state->column = column;
    state->stripeLine = line;
    state->differential = r;
}
