// fltEnumDimensions: the sizes of the resolution layers a file holds, lowest first.
#include "filter/filter.h"
#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel.h"

namespace {

bool readExactly(int32_t handle, uint8_t* buffer, uint32_t count) {
    return krnRead(handle, buffer, count) == int32_t(count);
}

// Checks the end marker and the header of an open file; the header lands in header.
int32_t readCheckedHeader(int32_t handle, uint8_t header[BIH_SIZE]) {
    // A seek that fails (a file shorter than two bytes) counts as the short read it leads to.
    uint8_t lastTwo[2];
    if (krnSeek(handle, -2, KRN_SEEK_END) < 0 || !readExactly(handle, lastTwo, 2)) return FLT_ERR_FORMAT;
    if (!isStripeEndMarker(lastTwo)) return FLT_ERR_READ;
    if (krnSeek(handle, 0, KRN_SEEK_SET) < 0 || !readExactly(handle, header, BIH_SIZE)) return FLT_ERR_FORMAT;
    return validateHeader(header);
}

}  // namespace

int32_t fltEnumDimensions(EnumRequest* request) {
    if (!request || !request->count) return FLT_ERR_INVALID;
    const int32_t handle = krnOpen(request->fileName, KRN_READ_FLAGS, KRN_MODE_READ);
    if (handle < 0) return FLT_ERR_OPEN;

    uint8_t header[BIH_SIZE];
    const int32_t accepted = readCheckedHeader(handle, header);
    krnClose(handle);
    if (accepted != FLT_SUCCESS) return accepted;

    const uint32_t xd = readBE32(header + BIH_XD);
    const uint32_t yd = readBE32(header + BIH_YD);
    const uint32_t d = header[BIH_D];
    *request->count = int32_t(d + 1);
    if (request->sizes) {
        for (uint32_t i = 0; i <= d; ++i) {
            request->sizes[i].width = ceilShift(xd, d - i);
            request->sizes[i].height = ceilShift(yd, d - i);
        }
    }
    return FLT_SUCCESS;
}
