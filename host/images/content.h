// What a file holds, told by its first bytes: the formats a JBIG file is mistaken
// for most often, to name them in a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/images/tiff_reader.h"

// "a PNG image", "a TIFF file", ... or null for none of them.
inline const char* contentKind(const uint8_t* b, size_t size) {
    auto starts = [&](const char* magic) { return size >= std::strlen(magic) && std::memcmp(b, magic, std::strlen(magic)) == 0; };
    if (looksLikeTiff(b, size)) return "a TIFF file";
    if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return "a PNG image";
    if (size >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t'))
        return "a Netpbm image";
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "a JPEG image";
    if (starts("GIF87a") || starts("GIF89a")) return "a GIF image";
    if (starts("BM") && size >= 14) return "a BMP image";
    if (starts("%PDF-")) return "a PDF document";
    if (size >= 8 && std::memcmp(b, "\x97JB2\r\n\x1a\n", 8) == 0) return "a JBIG2 file";
    return nullptr;
}
