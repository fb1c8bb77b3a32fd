// COMMENT segments a caller asks for, written after the header (and the palette
// segment) and before the first stripe: ESC COMMENT, the text's length in 4 bytes,
// the text.
#pragma once

#include <cstdint>

#include "encoder/encoder_state.h"

// The output file is open with the header written and the buffer empty (as after
// writeHeader or the palette segment). FLT_SUCCESS or FLT_ERR_WRITE.
int32_t writeCommentSegment(EncoderState* state, const uint8_t* text, uint32_t length);
