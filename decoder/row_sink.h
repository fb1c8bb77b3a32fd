// Where the decoder's rows go: a function and its context, with the size of the
// bitmap that receives them and the display passes asked for. The loader builds it
// from its request once; the decoder keeps it in the DecoderState.
#pragma once

#include <cstdint>

// Flags of a delivered row.
inline constexpr uint32_t ROW_FIRST_PASS = 1;  // the row belongs to the first pass shown
inline constexpr uint32_t ROW_FINAL_PASS = 2;  // ... to the final picture
inline constexpr uint32_t ROW_TOP = 4;         // the layer's first row
inline constexpr uint32_t ROW_BOTTOM = 8;      // the layer's last row

// Takes row y (packed P-bit pixels); 1 = go on, anything else ends the stripe's rows.
using PutRowFn = int32_t (*)(void* context, const uint8_t* row, uint32_t flags, uint32_t y);

struct RowSink {
    PutRowFn putRow;
    void* context;
    uint32_t bitmapWidth;     // pixels per row of the bitmap
    uint32_t bitmapHeight;    // rows of the bitmap
    int32_t requestedPasses;  // below 0: every layer; 0: only the final picture; n: n - 1 passes before it
};

// Where the text of each COMMENT segment goes, for a face that hands comments out:
// take sees each piece of a text as it arrives, at offset within a text of length
// bytes (an empty text once, with no bytes); false stops the decoder, as a row sink
// may. A null take: comments are passed over.
using TakeCommentFn = bool (*)(void* context, const uint8_t* bytes, uint32_t count, uint32_t offset, uint32_t length);

struct CommentSink {
    TakeCommentFn take;
    void* context;
};
