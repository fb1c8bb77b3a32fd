// The one reader of Netpbm and PAM files: their headers (P1 to P7) and their rasters,
// plain and raw, a row at a time. The netpbm library reads images in memory with it,
// jbigtool a stream; each adds its own limits (NetpbmLimits) and its own form of the
// pixels. A fault of the file is thrown as NetpbmError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the bytes come from: get and peek give -1 at the end.
class NetpbmSource {
public:
    virtual int get() = 0;
    virtual int peek() = 0;
    // Up to size bytes; fewer only at the end.
    virtual size_t read(void* data, size_t size) = 0;

protected:
    ~NetpbmSource() = default;
};

struct NetpbmError {
    std::string message;
};

// What a header says.
struct NetpbmHeader {
    int kind = 0;            // the digit after 'P': 1 to 3 plain, 4 to 6 raw, 7 PAM
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;     // 1 for a bitmap
    uint32_t depth = 1;      // samples per pixel in the raster, alpha included
    uint32_t channels = 1;   // of them gray (1) or colour (3)
    bool bitmap = false;     // PBM or PAM BLACKANDWHITE
    bool alpha = false;      // PAM: each pixel ends with an alpha sample
    std::string tupleType;   // PAM's, as written or as DEPTH and MAXVAL imply

    bool plain() const { return kind <= 3; }
    uint32_t sampleBytes() const { return maxval > 255 ? 2 : 1; }
};

// What a reader refuses beyond the format, asked as soon as the header tells it, so
// that the fault named is the first one a reader meets. Each throws to refuse.
class NetpbmLimits {
public:
    virtual ~NetpbmLimits() = default;
    // After the width and height (P1 to P6), after ENDHDR (PAM); never 0.
    virtual void size(uint32_t width, uint32_t height) const;
    // A PAM tuple type with alpha (the header checked up to it).
    virtual void alpha(const std::string& tupleType) const;
};

// The header after "Pn" (kind n, 1 to 7), up to its raster; the single whitespace
// before a raw P4 to P6 raster is NetpbmRaster's to read.
NetpbmHeader readNetpbmHeader(NetpbmSource& in, int kind, const NetpbmLimits& limits);

// The raster after a header, a row at a time, from the top.
class NetpbmRaster {
public:
    // Reads the whitespace between a raw P4 to P6 header and its raster.
    NetpbmRaster(NetpbmSource& in, const NetpbmHeader& header);

    // A bitmap's row packed 8 pixels a byte from the top bit, 1 black, padding bits 0:
    // (width + 7) / 8 bytes.
    void bitRow(uint8_t* row);
    // A gray or colour row: `channels` samples per pixel (alpha left out), each at most
    // maxval.
    void sampleRow(uint32_t* samples);
    // A raw row of one-byte samples without alpha as it stands, width * depth bytes,
    // each at most maxval.
    void byteRow(uint8_t* bytes);

private:
    std::vector<uint8_t>& rawRow();

    NetpbmSource& in_;
    const NetpbmHeader& header_;
    std::vector<uint8_t> raw_;  // one raw row
};
