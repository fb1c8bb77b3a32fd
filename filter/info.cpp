// fltInfo: what a file holds, read from its last two bytes and its header alone.
#include "filter/filter.h"
#include "filter/header_check.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/markers.h"

namespace {

// The halvings that bring the file's size down to the requested one (both already clamped).
int32_t reductionsForRequest(uint32_t xd, uint32_t yd, uint32_t requestedWidth, uint32_t requestedHeight) {
    if (requestedWidth != 0) return reductionsForSize(xd, requestedWidth);
    if (requestedHeight != 0) return reductionsForSize(yd, requestedHeight);
    return 0;
}

}  // namespace

int32_t fltInfo(InfoRequest* request) {
    if (!request || !request->info) return FLT_ERR_INVALID;
    const int32_t handle = request->fileHandle;  // the kernel's: never closed here
    FileInfoRecord* info = request->info;

    uint8_t header[BIH_SIZE];
    FLT_TRY(readCheckedHeader(handle, header, {FLT_ERR_READ, FLT_ERR_FORMAT}));

    const uint32_t xd = readBE32(header + BIH_XD);
    const uint32_t yd = readBE32(header + BIH_YD);
    const int32_t d = header[BIH_D];
    const uint32_t p = header[BIH_P];

    if (request->requestedWidth > xd) request->requestedWidth = xd;
    if (request->requestedHeight > yd) request->requestedHeight = yd;

    int32_t n = reductionsForRequest(xd, yd, request->requestedWidth, request->requestedHeight);
    if (n > d) n = d;  // never below 0: only a size of 0 gives -1, and the header refuses that

    info->width = ceilShift(xd, uint32_t(n));
    info->height = ceilShift(yd, uint32_t(n));
    info->format = FLT_FORMAT_JBIG;
    info->bitsPerPixel = p;

    uint32_t hostByte = 0;
    if (p == 16) {
        // Sixteen-bit files may carry the host byte in a tagged segment head after the header.
        uint8_t head[PALETTE_HEAD_LENGTH];
        if (!readExactly(handle, head, PALETTE_HEAD_LENGTH)) return FLT_ERR_READ;
        if (isPaletteTag(head)) hostByte = head[PALETTE_HEAD_HOSTBYTE];
    } else if (p == 12) {
        hostByte = 2;
    }
    info->hostByte = hostByte;

    info->infoFlags = 0;
    // Rows padded to whole 4-byte words; unsigned 32-bit arithmetic as the kernel expects.
    info->imageSize = (((info->width * p + 31) / 8) & ~uint32_t(3)) * info->height;
    static const char name[5] = {'J', 'B', 'I', 'G', '\0'};
    for (int i = 0; i < 5; ++i) info->formatName[i] = name[i];
    return FLT_SUCCESS;
}
