// Small JBIG files for the information and dimension requests: a header, some
// bytes after it, and the last two bytes. Nothing in them is decoded.
#pragma once

#include <cstdint>

#include "tests/support/mem_files.h"

// The fields of a header; the defaults are a header this module writes.
struct HeaderFields {
    uint8_t dl = 0, d = 2, p = 1, fill = 0;
    uint32_t xd = 1000, yd = 800, l0 = 32;
    uint8_t mx = 8, my = 0, order = 3, options = 0x1C;
};

// The default header with another size and highest layer.
HeaderFields headerOf(uint32_t xd, uint32_t yd, uint8_t d);

Bytes headerBytes(const HeaderFields& h);

// The header, then body, then the two end bytes (ESC SDNORM unless told otherwise).
Bytes jbigFile(const HeaderFields& h, const Bytes& body = {}, uint8_t end0 = 0xFF, uint8_t end1 = 0x02);
