// The byte-stream input: hands coded data to the stripe decoder, collects marker
// segments across blocks and acts on them, and at every stripe end delivers the
// stripe's rows and moves the stripe, layer and plane counters on.
//
// Between blocks the input is in one of three states, kept in the DecoderState:
// scanning (coded data or an ESC is next), collecting (inside a marker segment,
// its bytes so far in marker[0..markerLength)), skipping (inside a COMMENT's text).
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/markers.h"

namespace {

// What handling a marker segment leaves the loop to do.
inline constexpr int32_t GO_ON = 0;

uint32_t segmentLength(uint8_t code) {
    switch (code) {
        case MARKER_NEWLEN: return NEWLEN_LENGTH;
        case MARKER_ATMOVE: return ATMOVE_LENGTH;
        case MARKER_COMMENT: return COMMENT_HEAD_LENGTH;
        default: return 2;  // SDNORM, SDRST, ABORT
    }
}

// Whether the images of the other planes still hold layer d when the last plane's
// stripe of it ends. Only Order 0 (plane loop outermost) with several planes and
// layers loses them: by then those planes have gone on to their higher layers, and
// only layers D and D - 1 (and the kept copy of targetLayer) are left.
bool passCanBeFormed(const DecoderState* state, uint32_t d) {
    const bool planeOutermost = StripeOrderTable[state->order & 7][LOOP_PLANE] == 0;
    if (!planeOutermost || state->P == 1) return true;
    if (d == state->targetLayer) return true;  // layers D, D - 1 or the kept copy
    return d + 1 >= state->D;
}

// Whether layer d, below targetLayer, gets an intermediate pass.
bool intermediatePassDue(const DecoderState* state, uint32_t d) {
    const bool planeOutermost = StripeOrderTable[state->order & 7][LOOP_PLANE] == 0;
    if (planeOutermost && state->P > 1) {
        // The layer counter runs through every plane here, so passesLeft does not
        // follow the last plane's layers: take the layers below passesWanted directly.
        return d < state->passesWanted && passCanBeFormed(state, d);
    }
    return state->passesLeft > 0;
}

// The pass flags of the final pass: it is also the first pass when no intermediate
// pass comes before it.
uint32_t finalPassFlags(const DecoderState* state) {
    bool intermediateBefore = state->targetLayer != 0 && state->passesWanted != 0;
    const bool planeOutermost = StripeOrderTable[state->order & 7][LOOP_PLANE] == 0;
    if (planeOutermost && state->P > 1) {
        intermediateBefore = state->targetLayer != 0 && state->passesWanted >= state->D && state->D >= 1;
    }
    return intermediateBefore ? ROW_FINAL_PASS : ROW_FIRST_PASS | ROW_FINAL_PASS;
}

// Moves the counters to the next stripe data entity. True when the image is complete.
bool advanceCounters(DecoderState* state) {
    const int8_t* nesting = StripeOrderTable[state->order & 7];
    uint32_t limit[3];
    uint32_t start[3];
    limit[nesting[LOOP_STRIPE]] = state->stripeCount - 1;
    start[nesting[LOOP_STRIPE]] = 0;
    limit[nesting[LOOP_LAYER]] = state->D;
    start[nesting[LOOP_LAYER]] = state->DL;
    limit[nesting[LOOP_PLANE]] = uint32_t(state->P) - 1;
    start[nesting[LOOP_PLANE]] = 0;
    for (int element = 2; element >= 0; --element) {
        state->counters[element] += 1;
        if (state->counters[element] <= limit[element]) return false;
        if (element == 0) return true;
        state->counters[element] = start[element];
    }
    return true;
}

// The rows of the stripe that just ended go to the host, when its last plane has ended.
int32_t deliverStripe(DecoderState* state, uint32_t s, uint32_t d, uint32_t p) {
    if (state->D == 0) {
        const uint32_t firstRow = s * state->L0;
        const uint32_t rowCount = stripeRows(firstRow, state->L0, state->YD);
        const bool whole = state->wholePlanes && p + 1 < state->P;
        if (!whole && s + 1 < state->stripeCount) {
            // The stripe's last two rows become the rows above the next stripe.
            const uint32_t bpl = bytesPerRow(state->XD);
            uint8_t* buffer = state->planeStripes[p];
            std::memmove(buffer, buffer + size_t(state->L0) * bpl, 2 * size_t(bpl));
        }
        if (p + 1 == state->P) {
            const int32_t result = deliverLines(state, rowCount, firstRow, ROW_FIRST_PASS | ROW_FINAL_PASS);
            if (result < 1) return result;
        }
        return FLT_SUCCESS;
    }

    const LayerGeometry layer = layerGeometry(state, d);
    const uint32_t firstRow = stripeFirstRow(s, layer.stripeHeight);
    const uint32_t rowCount = stripeRows(firstRow, layer.stripeHeight, layer.height);
    if (d != state->lastLayer) {
        state->lastLayer = d;
        if (state->passesLeft > 0) state->passesLeft -= 1;
    }
    if (state->keptImages && state->keptImages[p] && d == state->targetLayer && rowCount > 0) {
        // Keep this plane's rows of the final layer before its higher layers overwrite them.
        const size_t offset = size_t(firstRow) * layer.bpl;
        std::memcpy(state->keptImages[p] + offset, state->layerImages[d & 1][p] + offset, size_t(rowCount) * layer.bpl);
    }
    if (p + 1 == state->P) {
        int32_t result = FLT_SUCCESS;
        if (d == state->targetLayer) {
            result = deliverLines(state, rowCount, firstRow, finalPassFlags(state));
        } else if (d < state->targetLayer && intermediatePassDue(state, d)) {
            const bool planeOutermost = StripeOrderTable[state->order & 7][LOOP_PLANE] == 0;
            const bool first = d == 0 || (planeOutermost && state->P > 1);
            result = deliverLines(state, rowCount, firstRow, first ? ROW_FIRST_PASS : 0);
        }
        if (result < 1) return result;
    }
    return FLT_SUCCESS;
}

// SDNORM or SDRST is complete in marker: finish the stripe, deliver it, prepare the
// plane and layer for their next stripe and move on. GO_ON, FLT_SUCCESS when
// decoding ends here, or a negative code.
int32_t endStripe(DecoderState* state) {
    state->stripeDecoder(state, state->marker, 2);

    const uint32_t s = currentStripe(state);
    const uint32_t d = currentLayer(state);
    const uint32_t p = currentPlane(state);
    const int32_t delivered = deliverStripe(state, s, d, p);
    if (delivered < 1) return delivered;

    const bool reset = state->marker[1] == MARKER_SDRST;
    ArithDecoder* coder = &state->coders[p][d - state->DL];
    coder->keepContexts = (s + 1 >= state->stripeCount || reset) ? 0 : 1;
    reinitArithDecoder(coder);
    state->resetSeen[p][d - state->DL] = reset ? 1 : 0;

    state->column = 0;
    state->stripeLine = 0;
    state->lineStart = 1;
    state->atMoveCount = 0;
    state->stripeCoded = 0;

    const uint32_t layerBefore = currentLayer(state);
    const bool complete = advanceCounters(state);
    state->markerLength = 0;
    if (complete) return FLT_SUCCESS;

    // With the layer loop outermost, never start a layer larger than the bitmap or
    // above the one the bitmap asked for.
    const uint32_t e = currentLayer(state);
    if (StripeOrderTable[state->order & 7][LOOP_LAYER] == 0 && e != layerBefore) {
        const LayerGeometry next = layerGeometry(state, e);
        if (next.width > state->sink.bitmapWidth || next.height > state->sink.bitmapHeight) return FLT_SUCCESS;
        if (e > state->targetLayer) return FLT_SUCCESS;
    }
    return GO_ON;
}

// A complete marker segment other than STUFF. GO_ON, or the result that ends the call.
int32_t actOnSegment(DecoderState* state) {
    const uint8_t code = state->marker[1];
    const uint32_t value = readBE32(state->marker + 2);
    switch (code) {
        case MARKER_SDNORM:
        case MARKER_SDRST:
            return endStripe(state);
        case MARKER_ABORT:
            return FLT_ABORTED;
        case MARKER_NEWLEN:
            // A height of 0 would leave no stripe at all.
            if (value > state->YD || value == 0 || (state->options & OPT_VLENGTH) == 0) return FLT_ERR_DATA;
            state->YD = value;
            state->stripeCount = stripeCountFor(state->YD, state->D, state->L0);
            break;
        case MARKER_ATMOVE: {
            if (state->atMoveCount >= AT_MOVES_MAX) return FLT_ERR_DATA;
            const int32_t tx = int8_t(state->marker[6]);
            state->atMoveLine[state->atMoveCount] = value;
            state->atMoveTx[state->atMoveCount] = tx;
            if (tx < -int32_t(state->MX) || tx > int32_t(state->MX)) return FLT_ERR_DATA;
            state->atMoveCount += 1;
            break;
        }
        case MARKER_COMMENT:
            state->commentSkip = value;
            break;
        default:
            return FLT_ERR_DATA;
    }
    state->markerLength = 0;
    return GO_ON;
}

// Collecting: takes the segment's bytes from the block as far as they reach, and acts
// on the segment once it is complete.
int32_t collectMarker(DecoderState* state, const uint8_t* bytes, uint32_t count, uint32_t* position) {
    while (state->markerLength < 2 && *position < count) state->marker[state->markerLength++] = bytes[(*position)++];
    if (state->markerLength < 2) return GO_ON;

    const uint8_t code = state->marker[1];
    if (code == MARKER_STUFF) {
        // A data byte 0xFF whose two bytes the block boundary split.
        state->markerLength = 0;
        state->stripeCoded = 1;
        state->stripeDecoder(state, state->marker, 2);
        return GO_ON;
    }
    if (code == 0x01 || code > MARKER_COMMENT) return FLT_ERR_DATA;
    if (state->markerLength == 2 && state->stripeCoded && code != MARKER_SDNORM && code != MARKER_SDRST) {
        // A segment inside a stripe's coded data ends that data. Had the block not
        // ended just before the segment, the stripe decoder would have met its marker
        // and finished the stripe from zero bits before the segment took effect; show
        // it the marker now, so that where the blocks end never changes the pixels.
        state->stripeDecoder(state, state->marker, 2);
    }

    const uint32_t length = segmentLength(code);
    while (state->markerLength < length && *position < count) {
        state->marker[state->markerLength++] = bytes[(*position)++];
    }
    if (state->markerLength < length) return GO_ON;
    return actOnSegment(state);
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
                at += k;
                state->commentSkip -= k;
                break;
            }
            case INPUT_SCANNING: {
                if (bytes[at] == MARKER_ESC) {
                    state->marker[0] = MARKER_ESC;
                    state->markerLength = 1;
                    ++at;
                    break;
                }
                const uint32_t left = count - at;
                state->stripeCoded = 1;
                uint32_t consumed = state->stripeDecoder(state, bytes + at, left);
                if (consumed > left) consumed = left;
                at += consumed;
                // Coded data must run up to the next marker.
                if (at < count && bytes[at] != MARKER_ESC) result = FLT_ERR_DATA;
                break;
            }
            case INPUT_COLLECTING: {
                const int32_t segment = collectMarker(state, bytes, count, &at);
                if (segment != GO_ON) result = segment;
                break;
            }
        }
        if (result != FLT_NEED_MORE) break;
    }
    *position = at;
    return result;
}
