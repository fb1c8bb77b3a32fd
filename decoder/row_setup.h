// What both stripe decoders do around each row, written once: the top reset of a
// stripe that starts afresh, the rows above a row (those above the image or a reset
// are not there and are never read), and the tail of a finished row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decoder_state.h"

// A stripe that starts the image (or layer), or follows an SDRST, starts afresh: the
// adaptive pixel at its default place and, when a typical-prediction bit is due, the
// row before counted as not typical. Only at the stripe's very start.
inline void applyTopReset(const DecoderState* state, LayerState* layer, uint32_t stripe) {
    if (state->column == 0 && state->stripeLine == 0 && (stripe == 0 || layer->resetSeen != 0)) {
        layer->atX = 0;
        if (state->lineStart) layer->lntp = 1;
    }
}

// Rows y - 1 and y - 2 of stripe row line (layer row y), at row - bpl and row - 2 * bpl.
struct RowsAbove {
    bool have1, have2;
    const uint8_t* up1;  // row itself when absent, so that nothing outside is pointed at
    const uint8_t* up2;
};

inline RowsAbove rowsAbove(const uint8_t* row, uint32_t line, uint32_t y, uint32_t bpl, uint8_t resetSeen) {
    RowsAbove a;
    a.have1 = line >= 1 || (y >= 1 && resetSeen == 0);
    a.have2 = line >= 2 || (y >= 2 && resetSeen == 0);
    a.up1 = a.have1 ? row - bpl : row;
    a.up2 = a.have2 ? row - 2 * size_t(bpl) : row;
    return a;
}

// The last byte's pixels start at its top bit; the bits after them are 0.
inline void alignRowTail(uint8_t* row, uint32_t bpl, uint32_t width) {
    row[bpl - 1] = uint8_t(row[bpl - 1] << (8 * bpl - width));
}
