// The palette segment that follows the header for P <= 8, and the one-bit rule that
// makes a stored 1 black.
#include "encoder/palette_segment.h"

#include "format/header.h"
#include "format/markers.h"
#include "format/palette.h"

bool choosePalette(EncoderState* state, uint8_t* entries) {
    if (!state->mayInvert) return false;
    state->invert = isDarkEntry(entries) ? 1 : 0;
    if (!state->invert) return false;
    // Entry 0 white, entry 1 black; the fourth bytes stay.
    entries[0] = entries[1] = entries[2] = 0xFF;
    entries[4] = entries[5] = entries[6] = 0x00;
    return true;
}

uint32_t paletteEntryBytes(const EncoderState* state) { return 4 * (uint32_t(1) << state->P); }

int32_t writePaletteHead(EncoderState* state, uint8_t hostByte) {
    const uint32_t entryBytes = paletteEntryBytes(state);
    uint8_t head[PALETTE_HEAD_LENGTH];
    head[0] = MARKER_ESC;
    head[1] = MARKER_COMMENT;
    writeBE32(head + 2, entryBytes + 4);
    head[PALETTE_HEAD_HOSTBYTE] = hostByte;
    head[PALETTE_HEAD_TAG] = 'J';
    head[PALETTE_HEAD_TAG + 1] = 'B';
    head[PALETTE_HEAD_TAG + 2] = 'G';
    return writeOutputBlock(&state->output, head, PALETTE_HEAD_LENGTH);
}

int32_t writePaletteEntries(EncoderState* state, const uint8_t* entries) {
    return writeOutputBlock(&state->output, entries, paletteEntryBytes(state));
}
