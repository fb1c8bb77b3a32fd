#include "filter/header_check.h"

#include "abi/host_records.h"
#include "kernel/kernel.h"

bool readExactly(int32_t handle, uint8_t* buffer, uint32_t count) {
    return krnRead(handle, buffer, count) == int32_t(count);
}

int32_t readCheckedHeader(int32_t handle, uint8_t header[BIH_SIZE], HeaderCheckCodes codes) {
    // The file must end with the marker that closes its last stripe. A seek that
    // fails (a file shorter than two bytes) counts as the short read it leads to.
    uint8_t lastTwo[2];
    if (krnSeek(handle, -2, KRN_SEEK_END) < 0 || !readExactly(handle, lastTwo, 2)) return codes.shortRead;
    if (!isStripeEndMarker(lastTwo)) return codes.wrongEnd;
    if (krnSeek(handle, 0, KRN_SEEK_SET) < 0 || !readExactly(handle, header, BIH_SIZE)) return codes.shortRead;
    return validateHeader(header);
}
