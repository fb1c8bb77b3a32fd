// fltLoad: decodes a file into the bitmap that the kernel has sized, handing every
// row to the request's loadPutRow. The file is read in blocks of 1024 bytes, each
// consumed in place by the byte-stream input.
#include <cstring>

#include "decoder/decoder.h"
#include "filter/filter.h"
#include "filter/load_sink.h"
#include "format/header.h"
#include "format/markers.h"
#include "kernel/kernel_alloc.h"
#include "kernel/kernel_bitmap.h"

namespace {

inline constexpr uint32_t INPUT_BLOCK_SIZE = 1024;

// Everything a load holds; released in one place on every path.
struct LoadResources {
    CodecMemory memory = kernelMemory();
    int32_t handle = -1;
    bool decoderSet = false;
    DecoderState decoder;
    uint8_t* paletteEntries = nullptr;
    uint8_t* block = nullptr;
};

int32_t finishLoad(LoadResources* load, int32_t result) {
    releaseBlock(&load->memory, load->paletteEntries);
    releaseBlock(&load->memory, load->block);
    if (load->decoderSet) freeDecoder(&load->decoder);
    if (load->handle >= 0) krnClose(load->handle);
    return result;
}

// The palette segment after the header (P <= 8), or the default palette when the
// ten bytes there are not its head; they are then given back to the stream.
int32_t readPalette(LoadResources* load, uint32_t P, bool kept, BitmapDescriptor* bitmap) {
    uint8_t head[PALETTE_HEAD_LENGTH];
    if (krnRead(load->handle, head, PALETTE_HEAD_LENGTH) != int32_t(PALETTE_HEAD_LENGTH)) return FLT_ERR_FORMAT;

    const uint32_t colours = uint32_t(1) << P;
    if (isPaletteTag(head)) {
        // Only the low 16 bits of LC count; an LC below 4 cannot hold the head's own bytes.
        const uint32_t lc = (uint32_t(head[4]) << 8) | head[5];
        if (lc < 4) return FLT_ERR_FORMAT;
        const uint32_t entryBytes = lc - 4;
        // Room for 2^P entries whatever LC says; entries the segment does not supply are 0.
        const uint32_t blockBytes = entryBytes > 4 * colours ? entryBytes : 4 * colours;
        load->paletteEntries = allocRecords<uint8_t>(&load->memory, blockBytes);
        if (!load->paletteEntries) return FLT_ERR_NOMEM;
        std::memset(load->paletteEntries, 0, blockBytes);
        if (entryBytes > 0 && krnRead(load->handle, load->paletteEntries, entryBytes) != int32_t(entryBytes)) {
            return FLT_ERR_FORMAT;
        }
        if (!kept) {
            bitmap->colorsUsed = colours;
            bitmap->palette = krnCreatePalette(load->paletteEntries, colours);
            bitmap->hostByte = head[PALETTE_HEAD_HOSTBYTE];
        }
        return FLT_SUCCESS;
    }

    // No palette segment: the ten bytes are the start of the coded stream.
    if (krnSeek(load->handle, -int32_t(PALETTE_HEAD_LENGTH), KRN_SEEK_CUR) < 0) return FLT_ERR_READ;
    if (!kept) {
        if (P == 1) {
            static const uint8_t whiteBlack[8] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
            bitmap->palette = krnCreatePalette(whiteBlack, 2);
        } else {
            bitmap->palette = krnCreateGrayPalette(P);
        }
        bitmap->hostByte = 0;
    }
    return FLT_SUCCESS;
}
// The steps of a load: the file, the header, the decoder, the palette segment, then
// the coded data block by block.
int32_t readFile(LoadResources* load, LoadRequest* request) {
    load->handle = krnOpen(request->fileName, KRN_READ_FLAGS, KRN_MODE_READ);
    if (load->handle < 0) return FLT_ERR_OPEN;

    uint8_t header[BIH_SIZE];
    if (krnRead(load->handle, header, BIH_SIZE) != int32_t(BIH_SIZE)) return FLT_ERR_FORMAT;
    if (validateHeader(header) != FLT_SUCCESS) return FLT_ERR_READ;

    const RowSink sink = rowSinkOf(request);
    FLT_TRY(setupDecoder(&load->decoder, header, &sink));
    load->decoderSet = true;

    BitmapDescriptor* bitmap = request->bitmap;
    uint32_t firstField;
    std::memcpy(&firstField, request->callbackRecord, sizeof firstField);
    const bool kept = firstField == FLT_KEEP_PALETTE;
    const uint32_t P = header[BIH_P];
    if (P <= 8) {
        FLT_TRY(readPalette(load, P, kept, bitmap));
    } else if (!kept) {
        bitmap->hostByte = 0;
    }
    if (!kept) bitmap->hostFlags = 0;

    load->block = allocRecords<uint8_t>(&load->memory, INPUT_BLOCK_SIZE);
    if (!load->block) return FLT_ERR_NOMEM;

    int32_t status = FLT_NEED_MORE;
    while (status == FLT_NEED_MORE) {
        const int32_t count = krnRead(load->handle, load->block, INPUT_BLOCK_SIZE);
        if (count < 0) return FLT_ERR_READ;
        if (count == 0) break;
        uint32_t position = 0;
        status = feedDecoder(&load->decoder, load->block, uint32_t(count), &position);
        if (status < 0) return status;
    }
    // Complete, ended by ABORT or before a layer that does not fit, or the file ran
    // out: the rows delivered so far stand.
    return FLT_SUCCESS;
}

}  // namespace

int32_t fltLoad(LoadRequest* request) {
    if (!request || !request->fileName) return FLT_ERR_NONAME;
    // The kernel always passes these; without them there is nowhere to put a row.
    if (!request->bitmap || !request->callbackRecord || !request->loadPutRow) return FLT_ERR_INVALID;

    LoadResources load;
    return finishLoad(&load, readFile(&load, request));
}
