// The palette segment after the header (P <= 8): ESC COMMENT, LC, the host byte,
// "JBG", then the 2^P entries of 4 bytes.
#pragma once

#include <cstdint>

#include "abi/result_codes.h"
#include "encoder/encoder_state.h"

// For a one-bit image coded with resolution reduction (mayInvert) whose entry 0 is
// dark: the rows are to be complemented (invert = 1) and the entries become white,
// then black, so that a stored 1 is black; true when the entries were changed.
// Otherwise invert is 0 and the entries stay as they are.
bool choosePalette(EncoderState* state, uint8_t* entries);

// The segment goes through the output file in two writes, the 10-byte head, then the
// 4 * 2^P bytes of entries (the save chooses the palette between the two, so that a
// failed head leaves the lent palette as it was). FLT_SUCCESS or FLT_ERR_WRITE.
int32_t writePaletteHead(EncoderState* state, uint8_t hostByte);
int32_t writePaletteEntries(EncoderState* state, const uint8_t* entries);
