// The decoder's operations: setup and release of the DecoderState, the resumable
// byte-stream input with row delivery, and the two stripe decoders.
#pragma once

#include <cstdint>

#include "abi/result_codes.h"
#include "decoder/decoder_state.h"
#include "decoder/row_sink.h"

// Fills state from an accepted 20-byte header and the row sink (kept in the state:
// where the rows go, the bitmap size, the requested passes), and chooses the stripe
// decoder. FLT_SUCCESS, FLT_ERR_FORMAT, FLT_ERR_UNSUPPORTED or FLT_ERR_NOMEM (also
// when the header asks for more than rules.maxMemory: memoryNeeded tells); on
// failure the state owns nothing. flags: DECODE_* bits. memory null: the face's own.
int32_t setupDecoder(DecoderState* state, const uint8_t* header, const RowSink* sink, uint32_t flags = 0,
                     const AcceptanceRules& rules = MODULE_RULES, const CodecMemory* memory = nullptr);

// Releases every block the state owns; safe on a state whose setup stopped part-way.
void freeDecoder(DecoderState* state);

// Works through bytes[position..count): FLT_NEED_MORE once every byte is consumed,
// FLT_SUCCESS when the image is complete (or the next layer does not fit), FLT_ABORTED
// after ABORT, FLT_SINK_STOPPED when a row-by-row sink (or the comment sink) asked to
// stop, or a negative code. position is updated to the first byte not consumed.
// Where the rules let segments follow the image (segmentsAfterImage), the bytes after
// the FLT_SUCCESS that ended decoding (the image complete, or the next layer not
// wanted) may be fed on: COMMENT segments go to the comment sink and a NEWLEN sets the
// height (YD) as one inside the stream does, the rows past it no part of the image;
// then FLT_NEED_MORE while the stream may still go on, FLT_SUCCESS at the first byte of
// anything else, a NEWLEN the stream could not take included (position there;
// state->tailCarried: how many of its bytes the blocks before held). The image stands
// whatever follows, so that a caller who stops at the first FLT_SUCCESS gets the same.
int32_t feedDecoder(DecoderState* state, const uint8_t* bytes, uint32_t count, uint32_t* position);

// Hands the text of every COMMENT segment from here on to sink (the face's comments).
inline void setCommentSink(DecoderState* state, const CommentSink& sink) { state->comments = sink; }

// What a marker segment's handling gives the byte-stream input besides a result
// code: go on with the block, or the image is complete (feedDecoder's FLT_SUCCESS).
// Neither is a result code, so that FLT_SUCCESS keeps one meaning inside the decoder.
inline constexpr int32_t DECODER_GO_ON = 0;
inline constexpr int32_t DECODER_DONE = 2;

// The current stripe's coded data ended (a marker came): its remaining pixels are
// decoded from zero bits.
void endStripeData(DecoderState* state);

// SDNORM (reset false) or SDRST (true) is complete: finishes the stripe, delivers its
// rows, prepares its plane and layer for their next stripe and moves the counters on.
// DECODER_GO_ON, DECODER_DONE when decoding ends here, or a negative code.
int32_t endStripe(DecoderState* state, bool reset);

// Hands rows firstRow .. firstRow + rowCount - 1 of the current stripe's layer to
// the state's row sink. FLT_SUCCESS, FLT_ERR_NOMEM or FLT_ERR_DATA.
int32_t deliverLines(DecoderState* state, uint32_t rowCount, uint32_t firstRow, uint32_t passFlags);

// Row by row (rowByRow): hands row y, just completed at row, to the sink and moves the
// rows above down the three-row buffer. False once the sink has asked to stop.
bool deliverRowNow(DecoderState* state, uint8_t* row, uint32_t y);

// Merges one row of each of P planes (planeRows[j]: plane j, rowBytes bytes) into out
// as P-bit pixels, plane P - 1 most significant. FLT_SUCCESS or FLT_ERR_INVALID.
int32_t mergePlanes(uint32_t P, uint8_t* out, uint32_t outBytes, const uint8_t* const* planeRows,
                    uint32_t rowBytes);

// The stripe decoders (StripeDecoder): single-layer files, and files with layers.
// setupDecoder chooses one of them; they take offsets up to MAX_AT_OFFSET.
uint32_t decodeStripeSingle(DecoderState* state, const uint8_t* bytes, uint32_t count);
uint32_t decodeStripeProgressive(DecoderState* state, const uint8_t* bytes, uint32_t count);

// After a successful setupDecoder, by a face whose rules let MX go beyond MAX_AT_OFFSET
// (the library): where the header's MX does, the state takes the far stripe decoders
// (stripe_far.cpp), which read such an adaptive pixel from the row; otherwise nothing
// changes. Apart from setupDecoder so that a face that never takes such headers does
// not link them.
void useFarStripeDecoders(DecoderState* state);
