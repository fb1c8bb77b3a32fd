// The byte-stream input: hands coded data to the stripe decoder, collects marker
// segments across blocks and acts on them; an SDNORM or SDRST goes to the stripe end
// (stripe_end.cpp).
//
// Between blocks the input is in one of three states, kept in the DecoderState:
// scanning (coded data or an ESC is next), collecting (inside a marker segment,
// its bytes so far in marker[0..markerLength)), skipping (inside a COMMENT's text).
#include <cstring>

#include "decoder/decoder.h"
#include "format/header.h"
#include "format/markers.h"

namespace {

// A complete marker segment other than STUFF. DECODER_GO_ON, DECODER_DONE, or the
// code of the failure or status that ends the call.
int32_t actOnSegment(DecoderState* state) {
    const uint8_t code = state->marker[1];
    const uint32_t value = readBE32(state->marker + 2);
    switch (code) {
        case MARKER_SDNORM:
        case MARKER_SDRST:
            return endStripe(state, code == MARKER_SDRST);
        case MARKER_ABORT:
            return FLT_ABORTED;
        case MARKER_NEWLEN:
            // After the image, a NEWLEN the stream could not take is no part of it (the
            // image stands, complete): the stream ends before it.
            if (!isNewlenAccepted(value, state->YD, (state->options & OPT_VLENGTH) != 0))
                return state->imageComplete ? DECODER_DONE : FLT_ERR_DATA;
            state->YD = value;
            state->stripeCount = stripeCountFor(state->YD, state->D, state->L0);
            // Inside a stripe's data, the stripe ends here at its new height: decoding
            // its rest from zero bits up to the old one could take billions of rows
            // (a height not known yet), and gives no row that is delivered.
            if (state->stripeCoded) endStripeData(state);
            // After the stripe that now holds the last row (a height known only at the
            // end), a single-layer, one-plane image is complete. After the image (its
            // last stripe the header's height gave) the rows past it are no part of it.
            if (state->D == 0 && state->P == 1 && !state->stripeCoded && !state->imageComplete &&
                currentStripe(state) >= state->stripeCount) {
                state->markerLength = 0;
                return DECODER_DONE;
            }
            break;
        case MARKER_ATMOVE: {
            if (state->atMoveCount >= AT_MOVES_MAX) return FLT_ERR_DATA;
            const int32_t tx = int8_t(state->marker[6]);
            state->atMoveLine[state->atMoveCount] = value;
            state->atMoveTx[state->atMoveCount] = tx;
            if (!isAtMoveOffsetAccepted(tx, state->MX)) return FLT_ERR_DATA;
            state->atMoveCount += 1;
            break;
        }
        case MARKER_COMMENT:
            state->commentSkip = value;
            state->commentText = 1;
            state->commentLength = value;
            if (value == 0) {
                state->commentText = 0;
                if (state->comments.take && !state->comments.take(state->comments.context, nullptr, 0, 0, 0))
                    state->sinkStopped = 1;
            }
            break;
        default:
            return FLT_ERR_DATA;
    }
    state->markerLength = 0;
    return DECODER_GO_ON;
}

// Collecting: takes the segment's bytes from the block as far as they reach, and acts
// on the segment once it is complete.
int32_t collectMarker(DecoderState* state, const uint8_t* bytes, uint32_t count, uint32_t* position) {
    while (state->markerLength < 2 && *position < count) state->marker[state->markerLength++] = bytes[(*position)++];
    if (state->markerLength < 2) return DECODER_GO_ON;

    const uint8_t code = state->marker[1];
    // After the image only COMMENT and NEWLEN follow; anything else ends the stream.
    if (state->imageComplete && code != MARKER_COMMENT && code != MARKER_NEWLEN) return DECODER_DONE;
    if (code == MARKER_STUFF) {
        // A data byte 0xFF whose two bytes the block boundary split.
        state->markerLength = 0;
        state->stripeCoded = 1;
        state->stripeDecoder(state, state->marker, 2);
        return DECODER_GO_ON;
    }
    if (code == 0x01 || code > MARKER_COMMENT) return FLT_ERR_DATA;
    if (state->markerLength == 2 && state->stripeCoded && code != MARKER_SDNORM && code != MARKER_SDRST &&
        code != MARKER_NEWLEN) {
        // A segment inside a stripe's coded data ends that data. Had the block not
        // ended just before the segment, the stripe decoder would have met its marker
        // and finished the stripe from zero bits before the segment took effect; show
        // it the end of its data now, so that where the blocks end never changes the pixels.
        endStripeData(state);
    }

    const uint32_t length = segmentHeadLength(code);
    while (state->markerLength < length && *position < count) {
        state->marker[state->markerLength++] = bytes[(*position)++];
    }
    if (state->markerLength < length) return DECODER_GO_ON;
    return actOnSegment(state);
}

// The bytes before the first marker (0xFF followed by a code other than STUFF); a 0xFF
// at the end counts as coded data, its partner still to come.
uint32_t codedBytesBeforeMarker(const uint8_t* bytes, uint32_t count) {
    uint32_t at = 0;
    while (at < count) {
        const void* esc = std::memchr(bytes + at, MARKER_ESC, count - at);
        if (!esc) return count;
        at = uint32_t(static_cast<const uint8_t*>(esc) - bytes);
        if (at + 1 == count) return count;
        if (bytes[at + 1] != MARKER_STUFF) return at;
        at += 2;
    }
    return count;
}

// A piece of a COMMENT's text to the comment sink, if there is one.
void takeComment(DecoderState* state, const uint8_t* bytes, uint32_t count) {
    if (!state->comments.take || count == 0) return;
    const uint32_t offset = state->commentLength - state->commentSkip;
    if (!state->comments.take(state->comments.context, bytes, count, offset, state->commentLength))
        state->sinkStopped = 1;
}

}  // namespace

int32_t feedDecoder(DecoderState* state, const uint8_t* bytes, uint32_t count, uint32_t* position) {
    if (!position || !bytes || count == 0) return FLT_ERR_INVALID;
    uint32_t at = *position;
    int32_t result = FLT_NEED_MORE;
    while (at < count) {
        switch (inputState(state)) {
            case INPUT_SKIPPING: {
                const uint32_t left = count - at;
                const uint32_t k = left < state->commentSkip ? left : state->commentSkip;
                if (state->commentText) takeComment(state, bytes + at, k);
                at += k;
                state->commentSkip -= k;
                if (state->commentSkip == 0) state->commentText = 0;
                break;
            }
            case INPUT_SCANNING: {
                if (bytes[at] == MARKER_ESC) {
                    state->marker[0] = MARKER_ESC;
                    state->markerLength = 1;
                    ++at;
                    break;
                }
                // After the image, what is not a segment is not part of the stream.
                if (state->imageComplete) {
                    state->tailCarried = 0;
                    result = FLT_SUCCESS;
                    break;
                }
                uint32_t left = count - at;
                // Row by row, a row goes out as soon as it is complete, so the coder must
                // not run on into zero bits at a marker it can see: it would hand out rows
                // that a split of the same stream before the marker does not. The marker's
                // own handling finishes the stripe from zero bits where that is due.
                if (state->rowByRow) left = codedBytesBeforeMarker(bytes + at, left);
                state->stripeCoded = 1;
                uint32_t consumed = state->stripeDecoder(state, bytes + at, left);
                if (consumed > left) consumed = left;
                at += consumed;
                // Coded data runs up to the next marker. The stripe decoder stops short
                // of it only once the stripe's rows are complete: bytes left there (a flush
                // not cut back) are passed over where the rules take them.
                if (at < count && bytes[at] != MARKER_ESC) {
                    if (!state->codedBytesAfterLastRow) {
                        result = FLT_ERR_DATA;
                    } else {
                        const void* esc = std::memchr(bytes + at, MARKER_ESC, count - at);
                        at = esc ? uint32_t(static_cast<const uint8_t*>(esc) - bytes) : count;
                    }
                }
                break;
            }
            case INPUT_COLLECTING: {
                const int32_t segment = collectMarker(state, bytes, count, &at);
                if (segment == DECODER_DONE && state->imageComplete) {
                    // After the image, a segment that does not follow it: the stream ended at
                    // its ESC. Its bytes before this block (the first thing this call took,
                    // if any) are not in it.
                    const uint32_t taken = at - *position;
                    const uint32_t inBlock = taken < state->markerLength ? taken : state->markerLength;
                    state->tailCarried = uint8_t(state->markerLength - inBlock);
                    at -= inBlock;
                    state->markerLength = 0;
                    result = FLT_SUCCESS;
                } else if (segment == DECODER_DONE) {
                    if (state->segmentsAfterImage) state->imageComplete = 1;
                    result = FLT_SUCCESS;
                } else if (segment != DECODER_GO_ON) {
                    result = segment;
                }
                break;
            }
        }
        if (state->sinkStopped) result = FLT_SINK_STOPPED;
        if (result != FLT_NEED_MORE) break;
    }
    *position = at;
    return result;
}
