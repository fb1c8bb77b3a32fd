#include "filter/save.h"

#include <cstdint>
#include <cstring>

#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "filter/filter.h"
#include "format/header.h"
#include "format/markers.h"
#include "kernel/kernel_bitmap.h"

namespace {

// The palette's first entry is dark when its mean colour is below this.
constexpr uint32_t DARK_LIMIT = 127;

// What saveBegin handed out; given back through saveEnd exactly once.
struct Session {
    void* lineInfo;
    void* lineBuffer;
    void* paletteInfo;
};

// The row source of the driver: each row through saveGetRow, its length from the
// record behind lineInfo.
struct RowFetch {
    SaveRequest* request;
    const Session* session;
};

int32_t getRequestRow(void* context, uint32_t y, const uint8_t** row, uint32_t* bytes) {
    const RowFetch* fetch = static_cast<const RowFetch*>(context);
    SaveRequest* request = fetch->request;
    const Session& session = *fetch->session;
    const int32_t got = request->saveGetRow(request->bitmap, session.lineInfo, session.lineBuffer, y, 1,
                                            request->callbackContext, request->callbackParam1,
                                            request->callbackParam2, session.paletteInfo);
    if (got != 1) return got;
    std::memcpy(bytes, static_cast<const uint8_t*>(session.lineInfo) + FLT_LINEINFO_ROW_BYTES, sizeof *bytes);
    *row = static_cast<const uint8_t*>(session.lineBuffer);
    return got;
}

// saveBegin and saveEnd receive the callback context by address (they may change it).
int32_t beginSession(SaveRequest* request, Session& session) {
    return request->saveBegin(request->bitmap, &session.lineInfo, request->bitsPerPixel, &request->callbackContext,
                              &session.lineBuffer, 1, request->callbackParam1, request->callbackParam2,
                              &session.paletteInfo);
}

void endSession(SaveRequest* request, Session& session) {
    request->saveEnd(request->bitmap, &session.lineInfo, &request->callbackContext, &session.lineBuffer,
                     &session.paletteInfo);
}

// Writes the palette segment: the 10-byte head, then the 2^P entries. For a
// one-bit image coded with resolution reduction, makes entry 0 white and entry 1
// black (in the caller's record too) and has the driver complement the rows when
// entry 0 was dark, so that a stored 1 is black.
int32_t writePaletteSegment(EncoderState& state, SaveRequest* request, uint8_t* palette) {
    const uint32_t entries = uint32_t(1) << state.P;
    const uint32_t entryBytes = 4 * entries;
    uint8_t head[PALETTE_HEAD_LENGTH];
    head[0] = MARKER_ESC;
    head[1] = MARKER_COMMENT;
    writeBE32(head + 2, entryBytes + 4);
    head[PALETTE_HEAD_HOSTBYTE] = uint8_t(request->bitmap->hostByte);
    head[PALETTE_HEAD_TAG] = 'J';
    head[PALETTE_HEAD_TAG + 1] = 'B';
    head[PALETTE_HEAD_TAG + 2] = 'G';
    const int32_t handle = state.output->handle;
    if (krnWrite(handle, head, PALETTE_HEAD_LENGTH) != int32_t(PALETTE_HEAD_LENGTH)) return FLT_ERR_WRITE;

    uint8_t* first = palette + FLT_PALETTEINFO_ENTRIES;
    if (request->bitsPerPixel == 1 && state.topLayer > 0) {
        const uint32_t mean = (uint32_t(first[0]) + first[1] + first[2]) / 3;
        if (mean < DARK_LIMIT) {
            state.invert = 1;
            first[0] = first[1] = first[2] = 0xFF;
            first[4] = first[5] = first[6] = 0x00;
        } else {
            state.invert = 0;
        }
    }
    if (krnWrite(handle, first, entryBytes) != int32_t(entryBytes)) return FLT_ERR_WRITE;
    return FLT_SUCCESS;
}

}  // namespace

int32_t encoderParametersOf(SaveRequest* request, EncoderParameters* parameters) {
    if (!request->bitmap) return FLT_ERR_INVALID;
    parameters->width = request->bitmap->width;
    parameters->height = request->bitmap->height;
    parameters->bitsPerPixel = request->bitsPerPixel;
    parameters->requestedLayers = request->requestedLayers;
    parameters->requestedWidth = 0;
    parameters->requestedHeight = 0;
    if (request->requestedLayers != 0) {
        // The requested size is clamped to the bitmap in the caller's record too.
        uint32_t* size = request->requestedSize;
        if (!size) return FLT_ERR_INVALID;
        if (size[0] > parameters->width) size[0] = parameters->width;
        if (size[1] > parameters->height) size[1] = parameters->height;
        parameters->requestedWidth = size[0];
        parameters->requestedHeight = size[1];
    }
    return FLT_SUCCESS;
}

int32_t setupEncoderFor(EncoderState* state, SaveRequest* request, const EncoderSettings* settings) {
    if (!request) return FLT_ERR_INVALID;
    EncoderParameters parameters;
    FLT_TRY(encoderParametersOf(request, &parameters));
    return setupEncoder(state, &parameters, settings);
}

int32_t saveBitmap(SaveRequest* request, const EncoderSettings* settings) {
    if (!request || !request->saveBegin || !request->saveGetRow || !request->saveEnd) return FLT_ERR_INVALID;

    EncoderState state;
    int32_t result = setupEncoderFor(&state, request, settings);
    if (result != FLT_SUCCESS) return result;

    Session session{nullptr, nullptr, nullptr};
    result = beginSession(request, session);
    if (result < 1) {
        endSession(request, session);
        freeEncoder(&state);
        return result;
    }

    if (request->bitmap->hostFlags != 0) krnPrepareBitmap(0, request->bitmap, 0);

    result = openOutput(state.output, request->fileName, KRN_WRITE_FLAGS, KRN_MODE_WRITE);
    if (result < 1) {
        endSession(request, session);
        if (result == FLT_ERR_NOMEM) closeOutput(state.output);
        freeEncoder(&state);
        return result;
    }

    result = writeHeader(&state);
    if (result == FLT_SUCCESS && state.P <= 8) {
        result = session.paletteInfo
                     ? writePaletteSegment(state, request, static_cast<uint8_t*>(session.paletteInfo))
                     : FLT_ERR_INVALID;
    }
    if (result == FLT_SUCCESS) {
        const RowFetch fetch{request, &session};
        const RowSource source{getRequestRow, const_cast<RowFetch*>(&fetch)};
        result = session.lineInfo && session.lineBuffer ? encodeImage(&state, &source) : FLT_ERR_INVALID;
    }

    // On every path from here: the bitmap is handed back while the file is still
    // open, then the file is closed, and the encoder's records go last.
    endSession(request, session);
    // A row callback's failure may be any value other than 1, also a positive one.
    if (result != FLT_SUCCESS) {
        closeOutput(state.output);
        freeEncoder(&state);
        return result;
    }
    const int32_t closed = closeOutput(state.output);
    freeEncoder(&state);
    return closed < 1 ? closed : FLT_SUCCESS;
}

int32_t fltSave(SaveRequest* request) { return saveBitmap(request, nullptr); }
