// Reading a TIFF file's container: its pages (image file directories) and, of each,
// what a bi-level page needs: size, samples, compression, photometric, fill order,
// rows per strip, its strips and its resolution. Both byte orders, classic TIFF and
// BigTIFF. The strips' bytes are the caller's to decode (a JBIG page's strips go to
// the codec; uncompressed ones are copied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/images/resolution.h"

inline constexpr uint32_t TIFF_NONE = 1;         // uncompressed
inline constexpr uint32_t TIFF_JBIG_FAX = 9;     // JBIG, the fax profile's stream
inline constexpr uint32_t TIFF_JBIG = 34661;     // JBIG, any stream
inline constexpr uint32_t TIFF_MIN_IS_WHITE = 0;
inline constexpr uint32_t TIFF_MIN_IS_BLACK = 1;

struct TiffStrip {
    uint64_t offset = 0, bytes = 0;
};

struct TiffPage {
    uint32_t number = 0;  // from 1, in the file's order
    uint32_t width = 0, height = 0;
    uint32_t bitsPerSample = 1, samplesPerPixel = 1;
    uint32_t compression = TIFF_NONE;
    uint32_t photometric = TIFF_MIN_IS_WHITE;
    uint32_t fillOrder = 1;      // 2: the lowest bit of a byte comes first
    uint32_t rowsPerStrip = 0;   // the page's height when not given
    uint32_t subfileType = 0;    // NewSubfileType: bit 0 a reduced image, bit 1 a page of several
    bool pageNumberGiven = false;
    uint32_t pageNumber = 0, pageCount = 0;  // PageNumber: from 0, and the total (0: not known)
    std::vector<TiffStrip> strips;
    Resolution resolution;
    bool isJbig() const { return compression == TIFF_JBIG || compression == TIFF_JBIG_FAX; }
    // Rows of strip i (the last may have fewer).
    uint32_t stripRows(size_t i) const;
};

struct TiffFile {
    bool bigEndian = false;
    bool bigTiff = false;
    std::vector<TiffPage> pages;
};

// The first bytes of a TIFF file, classic or BigTIFF, in either byte order.
bool looksLikeTiff(const uint8_t* bytes, size_t size);

// The pages of the TIFF file in bytes. Throws Failure naming `name` (and the page)
// when the container is damaged: a directory or a value outside the file, a loop of
// directories, a page without size or strips.
TiffFile readTiff(const std::vector<uint8_t>& bytes, const std::string& name);

// "JBIG", "CCITT G4", "LZW", ... or "compression N".
std::string tiffCompressionName(uint32_t compression);

// The bytes of a strip, checked to lie inside the file. Throws Failure naming the page.
const uint8_t* tiffStripBytes(const std::vector<uint8_t>& bytes, const TiffPage& page, size_t strip,
                              const std::string& name);
