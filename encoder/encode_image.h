// The encoding driver: fetches the bitmap's rows stripe by stripe from the row
// source, splits them into bit planes, derives the lower layers and codes every
// layer, stripe and plane; at the end the output file puts the layers lowest first.
#pragma once

#include <cstdint>

#include "abi/result_codes.h"
#include "encoder/encoder_state.h"

// Where the bitmap's rows come from: getRow points *row at row y (packed P-bit
// pixels, *bytes of them) and returns 1, or returns anything else, which the
// driver passes on unchanged. fltSave builds it from its request.
using GetRowFn = int32_t (*)(void* context, uint32_t y, const uint8_t** row, uint32_t* bytes);
struct RowSource {
    GetRowFn getRow;
    void* context;
};

// The state is ready (setupEncoder) and its output file open for reading and
// writing, with the header and palette segment written and the buffer empty.
// FLT_SUCCESS, FLT_ERR_NOMEM, FLT_ERR_INVALID, FLT_ERR_WRITE, FLT_ERR_READ, or the
// value of a getRow call that did not return 1. What the driver allocates (stripe
// and layer buffers) is released on every exit; the state, with its coding memory
// and its output file (still open), stays with the caller.
int32_t encodeImage(EncoderState* state, const RowSource* source);

// Distributes rows of packed P-bit pixels (most significant bit first) over P plane
// rows: plane k gets bit k of each pixel. Each plane row is cleared first; a row ends
// when the source row is used up or the plane rows are full. FLT_SUCCESS, or
// FLT_ERR_INVALID when the source or the plane table is missing.
int32_t splitPlanes(uint32_t P, const uint8_t* source, uint32_t sourceRowLength, uint8_t* const* planes,
                    uint32_t planeRowLength, uint32_t rows);
