// The one reader of Netpbm and PAM files: their headers (P1 to P7) and their rasters,
// plain and raw, a row at a time. The netpbm library reads images in memory with it,
// jbigtool a stream; each adds its own limits (NetpbmLimits) and its own form of the
// pixels. A fault of the file is thrown as NetpbmError.
//
// The byte source is a template parameter, a class with int get() and int peek() (-1 at
// the end) and size_t read(void*, size_t) (fewer bytes only at the end), so that a
// plain raster's character loop is inlined over it; the rules that need no byte of
// the source are in netpbm_reader.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/images/packed_rows.h"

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
template <class Source>
NetpbmHeader readNetpbmHeader(Source& in, int kind, const NetpbmLimits& limits);

// The raster after a header, a row at a time, from the top.
template <class Source>
class NetpbmRaster {
public:
    // Reads the whitespace between a raw P4 to P6 header and its raster.
    NetpbmRaster(Source& in, const NetpbmHeader& header);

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

    Source& in_;
    const NetpbmHeader& header_;
    std::vector<uint8_t> raw_;  // one raw row
};

// What follows is the templates' own; the rules are netpbm_reader.cpp's.
namespace netpbm_detail {

inline bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

[[noreturn]] void refuse(const std::string& why);
[[noreturn]] void truncated();
[[noreturn]] void aboveMaxval();
[[noreturn]] void numberAbove(const char* what, uint32_t limit);
void checkSize(const NetpbmLimits& limits, uint32_t width, uint32_t height);
void checkMaxval(uint32_t maxval);
// A PAM header's line "KEY value" into the header so far; false at ENDHDR.
bool pamLine(const std::string& line, NetpbmHeader& header, uint32_t& maxval, std::string& tupleType);
// The rules of a PAM header once its lines are read.
void finishPam(NetpbmHeader& header, uint32_t maxval, std::string tupleType, const NetpbmLimits& limits);

// A character of a Netpbm header or plain raster: a comment, from '#' to the end of
// its line, reads as one newline wherever it stands, right after a number too
// ("1256#comment"). It and the token readers below are inlined into the loops of a
// plain raster, which reads a character at a time.
template <class Source>
[[gnu::always_inline]] inline int headerChar(Source& in) {
    int c = in.get();
    if (c == '#') {
        do c = in.get();
        while (c != '\n' && c != '\r' && c != -1);
        return c == -1 ? -1 : '\n';
    }
    return c;
}

// The next character that is not whitespace (nor a comment).
template <class Source>
[[gnu::always_inline]] inline int nextToken(Source& in) {
    int c;
    do c = headerChar(in);
    while (isSpace(c));
    return c;
}

template <class Source>
uint32_t headerNumber(Source& in, const char* what, uint32_t limit) {
    int c = nextToken(in);
    if (!isDigit(c)) refuse(std::string("bad Netpbm header: ") + what + " expected");
    uint64_t v = 0;
    while (isDigit(c)) {
        v = v * 10 + uint32_t(c - '0');
        if (v > limit) numberAbove(what, limit);
        // The character after the number belongs to the header (its separator).
        if (!isDigit(in.peek())) break;
        c = in.get();
    }
    return uint32_t(v);
}

template <class Source>
[[gnu::always_inline]] inline uint32_t plainNumber(Source& in, uint32_t maxval) {
    const int c = nextToken(in);
    if (c == -1) truncated();
    if (!isDigit(c)) refuse("bad plain raster: a number expected");
    uint64_t v = uint32_t(c - '0');
    while (isDigit(in.peek())) {
        v = v * 10 + uint32_t(in.get() - '0');
        if (v > 65535) break;
    }
    if (v > maxval) aboveMaxval();
    return uint32_t(v);
}

// PAM: its lines up to ENDHDR, each without its newline; blank and '#' lines skipped.
template <class Source>
void readPamHeader(Source& in, NetpbmHeader& header, const NetpbmLimits& limits) {
    if (!isSpace(in.get())) refuse("bad PAM header");
    uint32_t maxval = 0;
    std::string tupleType;
    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = in.get()) != -1 && c != '\n') line.push_back(char(c));
        if (c == -1 && line.empty()) refuse("bad PAM header: no ENDHDR");
        size_t start = 0;
        while (start < line.size() && isSpace(line[start])) ++start;
        if (start == line.size() || line[start] == '#') {
            if (c == -1) refuse("bad PAM header: no ENDHDR");
            continue;
        }
        if (!pamLine(line.substr(start), header, maxval, tupleType)) break;
    }
    finishPam(header, maxval, std::move(tupleType), limits);
}

}  // namespace netpbm_detail

template <class Source>
NetpbmHeader readNetpbmHeader(Source& in, int kind, const NetpbmLimits& limits) {
    using namespace netpbm_detail;
    NetpbmHeader header;
    header.kind = kind;
    if (kind == 7) {
        header.depth = 0;  // none unless DEPTH says
        readPamHeader(in, header, limits);
        return header;
    }
    header.width = headerNumber(in, "width", UINT32_MAX);
    header.height = headerNumber(in, "height", UINT32_MAX);
    checkSize(limits, header.width, header.height);
    header.bitmap = kind == 1 || kind == 4;
    if (header.bitmap) return header;
    header.maxval = headerNumber(in, "maxval", 65535);
    checkMaxval(header.maxval);
    header.channels = header.depth = kind == 3 || kind == 6 ? 3 : 1;
    return header;
}

template <class Source>
NetpbmRaster<Source>::NetpbmRaster(Source& in, const NetpbmHeader& header) : in_(in), header_(header) {
    using namespace netpbm_detail;
    if (header.kind >= 4 && header.kind <= 6 && !isSpace(headerChar(in)))
        refuse("bad Netpbm header: whitespace expected before the raster");
}

// Sized at the first row: a reader may first check that the input holds the raster.
template <class Source>
std::vector<uint8_t>& NetpbmRaster<Source>::rawRow() {
    if (raw_.empty()) raw_.resize(size_t(header_.width) * header_.depth * header_.sampleBytes());
    return raw_;
}

template <class Source>
void NetpbmRaster<Source>::bitRow(uint8_t* row) {
    using namespace netpbm_detail;
    const uint32_t width = header_.width;
    const size_t rowBytes = (size_t(width) + 7) / 8;
    if (header_.kind == 4) {
        if (in_.read(row, rowBytes) != rowBytes) truncated();
        clearPadding(row, width, 1);
        return;
    }
    std::memset(row, 0, rowBytes);
    if (header_.kind == 1) {
        for (uint32_t x = 0; x < width; ++x) {
            const int c = nextToken(in_);
            if (c == -1) truncated();
            if (c != '0' && c != '1') refuse("bad plain PBM raster: 0 or 1 expected");
            if (c == '1') row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        return;
    }
    // PAM BLACKANDWHITE: 0 is black; an alpha sample after each is dropped.
    std::vector<uint8_t>& raw = rawRow();
    if (in_.read(raw.data(), raw.size()) != raw.size()) truncated();
    const uint32_t depth = header_.depth;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t v = raw[size_t(x) * depth];
        if (v > 1) aboveMaxval();
        if (v == 0) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

template <class Source>
void NetpbmRaster<Source>::sampleRow(uint32_t* samples) {
    using namespace netpbm_detail;
    const uint32_t width = header_.width;
    const uint32_t maxval = header_.maxval;
    if (header_.plain()) {
        for (size_t i = 0; i < size_t(width) * header_.channels; ++i) samples[i] = plainNumber(in_, maxval);
        return;
    }
    std::vector<uint8_t>& raw = rawRow();
    if (in_.read(raw.data(), raw.size()) != raw.size()) truncated();
    const bool wide = header_.sampleBytes() == 2;
    const uint32_t depth = header_.depth;
    const uint32_t keep = header_.channels;
    const uint8_t* p = raw.data();
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t c = 0; c < depth; ++c) {
            uint32_t v = *p++;
            if (wide) v = v << 8 | *p++;
            if (c >= keep) continue;  // alpha, dropped
            if (v > maxval) aboveMaxval();
            *samples++ = v;
        }
    }
}

template <class Source>
void NetpbmRaster<Source>::byteRow(uint8_t* bytes) {
    const size_t size = size_t(header_.width) * header_.depth;
    if (in_.read(bytes, size) != size) netpbm_detail::truncated();
    if (header_.maxval != 255)
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] > header_.maxval) netpbm_detail::aboveMaxval();
}
