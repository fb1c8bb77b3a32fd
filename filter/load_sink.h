// The decoder's row sink for a load request: the request's loadPutRow, its bitmap's
// size and the passes it asks for.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "decoder/decoder.h"
#include "decoder/row_sink.h"

static_assert(ROW_FIRST_PASS == FLT_ROW_FIRST_PASS && ROW_FINAL_PASS == FLT_ROW_FINAL_PASS &&
                  ROW_TOP == FLT_ROW_TOP && ROW_BOTTOM == FLT_ROW_BOTTOM,
              "the decoder's row flags are the ones loadPutRow takes");

inline int32_t putRequestRow(void* context, const uint8_t* row, uint32_t flags, uint32_t y) {
    const LoadRequest* request = static_cast<const LoadRequest*>(context);
    return request->loadPutRow(request->callbackRecord, request->bitmap, row, flags, y, 1, request->callbackValue);
}

// The request and its bitmap must outlive the decoder.
inline RowSink rowSinkOf(LoadRequest* request) {
    return RowSink{putRequestRow, request, request->bitmap->width, request->bitmap->height,
                   request->requestedPasses};
}

// setupDecoder with the request's row sink (the decoder keeps a copy of it).
inline int32_t setupDecoderFor(DecoderState* state, const uint8_t* header, LoadRequest* request, uint32_t flags = 0) {
    const RowSink sink = rowSinkOf(request);
    return setupDecoder(state, header, &sink, flags);
}
