// Headers built field by field, and small JBIG files for the information and dimension
// requests: a header, some bytes after it, and the last two bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/test_data.h"

// The fields of a header; the defaults are a header this module writes.
struct HeaderFields {
    uint8_t DL = 0, D = 2, P = 1, fill = 0;
    uint32_t XD = 1000, YD = 800, L0 = 32;
    uint8_t MX = 8, MY = 0, order = 3, options = 0x1C;
};

// The default header with another size and highest layer.
HeaderFields headerOf(uint32_t XD, uint32_t YD, uint8_t D);

// The 20 bytes of the header.
Bytes headerBytes(const HeaderFields& h);

// The header, then body, then the two end bytes (ESC SDNORM unless told otherwise).
Bytes jbigFile(const HeaderFields& h, const Bytes& body = {}, uint8_t end0 = 0xFF, uint8_t end1 = 0x02);
// The first `kept` bytes of the header, then ESC SDNORM: a file too short for its header.
Bytes cutHeaderFile(const HeaderFields& h, size_t kept);
