#include "filter/save.h"

#include <cstdint>
#include <cstring>

#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "encoder/palette_segment.h"
#include "filter/filter.h"
#include "filter/kernel_io.h"
#include "kernel/kernel_bitmap.h"

namespace {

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

// Everything a save holds once the encoder is set up; released in one place on
// every path: the bitmap is handed back while the file is still open, then the file
// is closed, and the encoder's memory goes last.
struct SaveResources {
    SaveRequest* request;
    EncoderState state;
    Session session{nullptr, nullptr, nullptr};
    bool sessionOpen = false;
};

int32_t finishSave(SaveResources* save, int32_t result) {
    if (save->sessionOpen) endSession(save->request, save->session);
    const int32_t closed = closeOutput(&save->state.output);  // nothing to do when never opened
    freeEncoder(&save->state);
    // A row callback's failure may be any value other than 1, also a positive one.
    return result != FLT_SUCCESS ? result : closed;
}

// The palette segment (P <= 8): its head, the one-bit rule (which changes the lent
// palette itself, so that the caller's palette says white, black as the file does),
// then the entries from the record behind paletteInfo.
int32_t writePalette(SaveResources* save) {
    if (!save->session.paletteInfo) return FLT_ERR_INVALID;
    uint8_t* entries = static_cast<uint8_t*>(save->session.paletteInfo) + FLT_PALETTEINFO_ENTRIES;
    FLT_TRY(writePaletteHead(&save->state, uint8_t(save->request->bitmap->hostByte)));
    choosePalette(&save->state, entries);
    return writePaletteEntries(&save->state, entries);
}

// The steps between saveBegin and saveEnd: the file, the header, the palette
// segment, then every layer, stripe and plane.
int32_t writeFile(SaveResources* save) {
    SaveRequest* request = save->request;
    if (request->bitmap->hostFlags != 0) krnPrepareBitmap(0, request->bitmap, 0);
    // A buffer that cannot be had leaves the file open: finishSave closes it.
    FLT_TRY(openOutput(&save->state.output, request->fileName, KRN_WRITE_FLAGS, KRN_MODE_WRITE));
    FLT_TRY(writeHeader(&save->state));
    if (save->state.P <= 8) FLT_TRY(writePalette(save));
    if (!save->session.lineInfo || !save->session.lineBuffer) return FLT_ERR_INVALID;
    RowFetch fetch{request, &save->session};
    const RowSource source{getRequestRow, &fetch};
    return encodeImage(&save->state, &source);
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

    SaveResources save;
    save.request = request;
    // A setup that fails keeps nothing, and no callback has been called yet.
    FLT_TRY(setupEncoderFor(&save.state, request, settings));

    const int32_t begun = beginSession(request, save.session);
    save.sessionOpen = true;
    if (begun < 1) return finishSave(&save, begun);
    return finishSave(&save, writeFile(&save));
}

int32_t fltSave(SaveRequest* request) { return saveBitmap(request, nullptr); }
