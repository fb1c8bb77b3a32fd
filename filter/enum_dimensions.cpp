// fltEnumDimensions: the sizes of the resolution layers a file holds, lowest first.
#include "filter/filter.h"
#include "filter/header_check.h"
#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel.h"

int32_t fltEnumDimensions(EnumRequest* request) {
    if (!request || !request->count) return FLT_ERR_INVALID;
    const int32_t handle = krnOpen(request->fileName, KRN_READ_FLAGS, KRN_MODE_READ);
    if (handle < 0) return FLT_ERR_OPEN;

    uint8_t header[BIH_SIZE];
    // Short reads and a wrong end get the reverse of the information request's codes.
    const int32_t accepted = readCheckedHeader(handle, header, {FLT_ERR_FORMAT, FLT_ERR_READ});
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
