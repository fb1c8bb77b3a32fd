// The one writer of Netpbm and PAM headers and samples, for the netpbm library and
// jbigtool: the raw forms (P4, P5, P6, P7) the Netpbm tools write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/images/netpbm_reader.h"

// "P4\nW H\n", "P5\nW H\nM\n" (P6 the same), or PAM's "P7\nWIDTH W\nHEIGHT H\nDEPTH D\n
// MAXVAL M\nTUPLTYPE T\nENDHDR\n", from the header's kind, size, maxval, depth and tuple
// type. A header mended after the image ended early keeps the first one's length,
// padTo: the room a taller height took goes into a run of whitespace, where Netpbm
// allows one, before the width (PAM: after the height), so that the width and the
// height stay one space apart.
std::string netpbmHeaderText(const NetpbmHeader& header, size_t padTo = 0);

// One sample of a raw raster, most significant byte first: 2 bytes above maxval 255.
inline uint8_t* putNetpbmSample(uint8_t* out, uint32_t value, uint32_t sampleBytes) {
    if (sampleBytes == 2) *out++ = uint8_t(value >> 8);
    *out++ = uint8_t(value);
    return out;
}
