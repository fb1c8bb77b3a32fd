// The decoder context's record, shared by the streamed and the whole-image decode:
// the settings, the callbacks, the header collected, the codec's state, and the
// target of a whole decode (the caller's rows or a block that grows with them).
#pragma once

#include <cstdint>

#include "decoder/decoder_state.h"
#include "format/header.h"
#include "lib/library.h"

struct PlaneThreads;

// Where a whole decode puts its rows.
struct WholeTarget {
    CodecMemory memory;
    uint8_t* rows;     // the caller's buffer, or the library's block
    size_t capacity;   // bytes of rows
    size_t stride;     // from one row's start to the next (packed in the library's block)
    size_t rowBytes;
    bool grows;        // the library's block, enlarged as rows come
    uint64_t limit;    // the most bytes it may grow to (what the memory limit leaves; 0: none)
};

struct jbc_decoder {
    CodecMemory memory;
    uint64_t maxPixels;  // 0: none
    uint64_t maxMemory;  // 0: none
    uint32_t layer;
    uint32_t oneBit;
    uint32_t threads;
    jbc_row_callback rowCallback;
    void* rowOpaque;
    jbc_layer_callback layerCallback;
    void* layerOpaque;
    jbc_comment_callback commentCallback;
    void* commentOpaque;
    uint8_t* commentText;  // the COMMENT being collected
    size_t commentFill;
    size_t commentCapacity;
    const char* detail;  // what the last JBC_ERR_ARGUMENT or JBC_ERR_STATE was about
    WholeTarget* target; // a whole decode: rows go here, not to the row callback

    uint8_t header[BIH_SIZE];
    uint32_t headerFill;
    bool started;   // a byte has been fed: settings are fixed
    bool decoding;  // the codec's state is set up
    bool done;
    bool tailEnded;  // done, and the segments after the image (if any) have ended too
    int failure;    // sticky: JBC_OK while none
    int stopReason; // why the sink stopped the codec
    uint64_t consumed;
    uint64_t streamEnd;  // done: the bytes of the image and of the complete segments after it

    DecoderState state;
    uint32_t outWidth;
    uint32_t outHeight;  // as the header says; NEWLEN may lower the codec's
    uint32_t rowsDelivered;
    uint8_t* converted;  // one row in the caller's form (samples, or 1 = white)
    PlaneThreads* planes;  // the planes on threads (plane_threads.h), in place of the state's decoder
};

inline constexpr int64_t MAX_THREADS = 1024;

// A whole decode's checks once the header is accepted (its height known, the
// caller's buffer large enough), and the buffer cleared to white.
int prepareWholeTarget(WholeTarget* target, const jbc_decoder* decoder, const uint8_t* header);
// Row y into the target: JBC_OK, JBC_ERR_NOMEM, or JBC_ERR_LIMIT (the block would grow
// past what the memory limit leaves).
int takeWholeRow(WholeTarget* target, const void* row, uint32_t y);
