// The working record of one load: header values, the position in the image, the
// byte-stream input's marker state, and per plane the arithmetic decoders and the
// line memory. Every owning pointer is null while it holds nothing, so that
// freeDecoder can run on a record whose setup stopped part-way.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "arith/arith_decoder.h"
#include "decoder/row_sink.h"
#include "format/acceptance.h"
#include "format/geometry.h"
#include "format/limits.h"
#include "format/markers.h"
#include "format/stripe_order.h"

struct DecoderState;

// Decodes coded bytes of the stripe that the state's counters name; returns the
// number of bytes consumed. Called with data (the first byte is never 0xFF), with a
// STUFF pair FF 00 that a block boundary split, and with no bytes once the stripe's
// data has ended (endStripeData), to finish its rows from zero bits.
using StripeDecoder = uint32_t (*)(DecoderState* state, const uint8_t* bytes, uint32_t count);

inline constexpr uint8_t NO_TARGET_LAYER = 0xFF;   // targetLayer of a single-layer file
inline constexpr uint8_t NO_PASS = 0xFF;           // passFlags of a layer that is not shown

// The registers of the lowest-layer procedure between two calls: the row so far and
// the two rows above it (format/templates.h describes their alignment).
struct LowestRegisters {
    uint32_t curBits;
    uint32_t above1;
    uint32_t above2;
};

// The registers of the differential procedure between two calls. Windows are aligned
// at bit 15: the high-resolution ones on pixel x, the low-resolution ones on its
// parent column X = x / 2 (bit 16 is X - 1, bit 14 is X + 1).
struct DifferentialRegisters {
    uint32_t curBits;   // row y decoded so far, hi(x - 1, y) in bit 0
    uint32_t above1;    // row y - 1
    uint32_t above2;    // row y - 2
    uint32_t lowBelow;  // low row Y + 1 (or Y at a stripe's or the layer's last low row)
    uint32_t lowCur;    // low row Y
    uint32_t lowAbove;  // low row Y - 1
};

// What one layer of one plane carries from one of its stripes to the next.
struct LayerState {
    ArithDecoder coder;
    int32_t atX;        // adaptive-pixel offset
    uint8_t lntp;       // typical-prediction state
    uint8_t resetSeen;  // 1 when the last stripe ended with SDRST
};

// Flags for setupDecoder.
inline constexpr uint32_t DECODE_OWN_DP_TABLE = 1;  // decode DPON layers with this module's table

struct DecoderState {
    CodecMemory memory;  // every block of the state comes from it
    uint64_t memoryNeeded;   // the working memory the header asks for (setupDecoder)
    // A single-layer, one-plane stream whose face takes rows one at a time: each row
    // goes to the sink when complete, and the stripe buffer holds only the two rows
    // above and the current one (AcceptanceRules::rowByRow).
    uint8_t rowByRow;
    // The sink's answer once it asked to stop (rowByRow only): the decoder stops
    // at the next row and the input returns FLT_SINK_STOPPED.
    uint8_t sinkStopped;
    uint8_t D;               // highest layer in the file; the lowest is always 0 (others are refused)
    uint8_t P;               // bit planes
    uint32_t XD;             // width of layer D
    uint32_t YD;             // height of layer D; NEWLEN may lower it
    uint32_t L0;             // rows per stripe at layer 0
    uint32_t stripeCount;    // stripes per layer
    uint8_t MX;
    uint8_t MY;
    uint8_t order;
    uint8_t options;
    uint8_t nesting[3];      // by loop (LOOP_STRIPE, ...): its position, 0 outermost, 2 innermost

    uint8_t marker[MAX_SEGMENT_HEAD_LENGTH];  // the marker segment being collected
    uint8_t markerLength;

    uint32_t column;         // pixel column reached in the current row
    uint32_t stripeLine;     // rows of the current stripe already decoded
    int32_t atMoveCount;
    uint32_t atMoveLine[AT_MOVES_MAX];
    int32_t atMoveTx[AT_MOVES_MAX];
    LowestRegisters lowest;              // kept by the lowest-layer procedure
    DifferentialRegisters differential;  // kept by the differential procedure
    uint8_t lineStart;       // 1 while the typical-prediction bit of the row (pair) is due
    uint8_t stripeCoded;     // 1 once coded data of the current stripe reached the stripe decoder

    uint32_t counters[3];    // by position in the nesting: 0 outermost, 2 innermost

    // Per plane and layer, in one block: plane p's layer d at p * (D + 1) + d; the
    // coders' state bytes in another, ARITH_CONTEXTS per record in the same order.
    LayerState* layers;
    uint8_t* contexts;
    uint32_t commentSkip;    // bytes still to be skipped
    RowSink sink;            // where the rows go; bitmap size and passes asked for
    StripeDecoder stripeDecoder;  // chosen at setup from D
    uint8_t targetLayer;     // the layer delivered as the final picture
    uint8_t** layerImages[2];  // D > 0: per plane, the images of even and odd layers
    uint8_t** planeStripes;  // D = 0: per plane, the stripe buffer (or whole image, below)
    // The pass plan: per layer, the flags its rows are delivered with, or NO_PASS.
    // The final picture (targetLayer) always has a pass; layers below it have one
    // when the request asks for it and their rows can still be formed.
    uint8_t passFlags[MAX_LAYERS];
    uint8_t* deliveryRow;     // one merged row, wide enough for every layer delivered
    uint32_t deliveryBytes;

    // D = 0 with several planes whose loop is not the innermost one: each stripe of
    // the last plane is merged with the same stripe of the other planes, which are
    // long finished by then. Planes 0..P-2 then keep their whole image in
    // planeStripes (two rows of zero context, then the image's rows) instead of a
    // stripe buffer.
    uint8_t wholePlanes;
    // D > 0 with several planes under Order 0 (plane loop outermost): the layers of
    // a plane above targetLayer overwrite its image of targetLayer before the last
    // plane reaches it, so planes 0..P-2 keep a copy of it here (only when
    // targetLayer < D - 1; otherwise the layer images still hold it).
    uint8_t** keptImages;

    // The COMMENT whose text is being skipped (not set while a private table is): its
    // length, and where its text goes.
    uint8_t commentText;
    uint32_t commentLength;
    CommentSink comments;
    // From the acceptance rules: coded bytes after a stripe's last row are passed
    // over; segments after the last stripe belong to the stream.
    uint8_t codedBytesAfterLastRow;
    uint8_t segmentsAfterImage;
    // The image is complete and segmentsAfterImage holds: the input takes only COMMENT
    // and NEWLEN segments, and ends the stream at the first byte of anything else.
    // tailCarried: bytes of what ends the stream that the blocks before held (up to 5 of
    // a segment), not this one.
    uint8_t imageComplete;
    uint8_t tailCarried;
};

// ---- The loop counters ----------------------------------------------------------

inline uint32_t loopCounter(const DecoderState* state, StripeLoop loop) { return state->counters[state->nesting[loop]]; }
inline bool isOutermost(const DecoderState* state, StripeLoop loop) { return state->nesting[loop] == 0; }
inline uint32_t currentStripe(const DecoderState* state) { return loopCounter(state, LOOP_STRIPE); }
inline uint32_t currentLayer(const DecoderState* state) { return loopCounter(state, LOOP_LAYER); }
inline uint32_t currentPlane(const DecoderState* state) { return loopCounter(state, LOOP_PLANE); }
inline LayerState* layerState(DecoderState* state, uint32_t p, uint32_t d) {
    return &state->layers[size_t(p) * (uint32_t(state->D) + 1) + d];
}
inline LayerState* currentLayerState(DecoderState* state) {
    return layerState(state, currentPlane(state), currentLayer(state));
}

// Layer d of the file being decoded.
inline LayerGeometry layerGeometry(const DecoderState* state, uint32_t d) {
    return layerGeometry(state->XD, state->YD, state->D, state->L0, d);
}

// ---- The byte-stream input's three states -----------------------------------------

enum InputState { INPUT_SCANNING, INPUT_COLLECTING, INPUT_SKIPPING };

inline InputState inputState(const DecoderState* state) {
    if (state->commentSkip > 0) return INPUT_SKIPPING;
    if (state->markerLength > 0) return INPUT_COLLECTING;
    return INPUT_SCANNING;
}
