// The checks that the information and the dimension requests both make on an open
// file before they trust its header: the last two bytes, then the header itself.
#pragma once

#include <cstdint>

#include "format/header.h"

// Reads exactly count bytes at the current position; a short read or a failure is false.
bool readExactly(int32_t handle, uint8_t* buffer, uint32_t count);

// The two requests answer the same faults with different codes.
struct HeaderCheckCodes {
    int32_t shortRead;  // fewer than the two last bytes or the twenty header bytes arrived
    int32_t wrongEnd;   // the file does not end with ESC SDNORM or ESC SDRST
};

// Checks the end marker, then reads the header into header and validates it:
// FLT_SUCCESS, one of codes, or the result of validateHeader.
int32_t readCheckedHeader(int32_t handle, uint8_t header[BIH_SIZE], HeaderCheckCodes codes);
