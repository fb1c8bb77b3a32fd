/*
 * Writes a comment's head and its text as two blocks; if the head fails, no text follows.
 */
#include "encoder/comment_segment.h"

#include "format/header.h"
#include "format/markers.h"

int32_t writeCommentSegment(EncoderState* state, const uint8_t* text, uint32_t length) {
    uint8_t head[COMMENT_HEAD_LENGTH] = {MARKER_ESC, MARKER_COMMENT};
    writeBE32(head + 2, length);
    FLT_TRY(writeOutputBlock(&state->output, head, COMMENT_HEAD_LENGTH));
    // With length 0, text is not touched and may be null.
    if (length == 0) return FLT_SUCCESS;
    return writeOutputBlock(&state->output, text, length);
}
