/*
 * Turns the bytes after a "Pn" magic into a checked header, then into rows of bits or samples.
 * readNetpbmHeader must run first: it leaves the source near the raster, and NetpbmRaster takes
 * its row sizes and sample ranges from the header it filled. Both pull from the same NetpbmSource
 * and never step back, so rows come strictly in file order and a row cannot be read twice.
 * Whatever is wrong in the input ends in a thrown NetpbmError, so the row methods return nothing
 * to check.
 */
#include "host/netpbm_reader.h"

#include <cstring>

#include "host/packed_rows.h"

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

[[noreturn]] void refuse(const std::string& why) { throw NetpbmError{why}; }
[[noreturn]] void truncated() { refuse("truncated image: the raster ends early"); }
[[noreturn]] void aboveMaxval() { refuse("bad raster: a sample above maxval"); }

// A character of a Netpbm header or plain raster: a comment, from '#' to the end of
// its line, reads as one newline wherever it stands, right after a number too
// ("1256#comment").
int headerChar(NetpbmSource& in) {
    int c = in.get();
    if (c == '#') {
        do c = in.get();
        while (c != '\n' && c != '\r' && c != -1);
        return c == -1 ? -1 : '\n';
    }
    return c;
}

// The next character that is not whitespace (nor a comment).
int nextToken(NetpbmSource& in) {
    int c;
    do c = headerChar(in);
    while (isSpace(c));
    return c;
}

// Checking the limit after every digit keeps v at or below UINT32_MAX before the next
// multiplication, so the 64-bit sum cannot wrap however many digits the file has. The character
// after the number is only peeked at: in "1256#comment" the '#' stays unread for the next
// headerChar call.
uint32_t headerNumber(NetpbmSource& in, const char* what, uint32_t limit) {
    int c = nextToken(in);
    if (!isDigit(c)) refuse(std::string("bad Netpbm header: ") + what + " expected");
    uint64_t v = 0;
    while (isDigit(c)) {
        v = v * 10 + uint32_t(c - '0');
        if (v > limit) refuse(std::string("bad Netpbm header: ") + what + " above " + std::to_string(limit));
        // The character after the number belongs to the header (its separator).
        if (!isDigit(in.peek())) break;
        c = in.get();
    }
    return uint32_t(v);
}

uint32_t plainNumber(NetpbmSource& in, uint32_t maxval) {
    const int c = nextToken(in);
    if (c == -1) truncated();
    if (!isDigit(c)) refuse("bad plain raster: a number expected");
    uint64_t v = uint32_t(c - '0');
    while (isDigit(in.peek())) {
        v = v * 10 + uint32_t(in.get() - '0');
        // Leaving early is enough to refuse the number: headers cap maxval at 65535, so the check
        // below fails for any v that gets here, and a long run of digits cannot overflow v.
        if (v > 65535) break;
    }
    if (v > maxval) aboveMaxval();
    return uint32_t(v);
}

// Zero is refused before the limits are asked, so an override of size may divide by either
// dimension.
void checkSize(const NetpbmLimits& limits, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) refuse("the image has no pixels");
    limits.size(width, height);
}

// A PAM header line: its first word and the rest.
bool pamLine(NetpbmSource& in, std::string& key, std::string& value) {
    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = in.get()) != -1 && c != '\n') line.push_back(char(c));
        // A last line without a newline still counts; only an end of input with nothing read, or
        // with just a blank or comment line, reports that no line is left.
        if (c == -1 && line.empty()) return false;
        size_t start = 0;
        while (start < line.size() && isSpace(line[start])) ++start;
        if (start == line.size() || line[start] == '#') {
            if (c == -1) return false;
            continue;
        }
        size_t end = start;
        while (end < line.size() && !isSpace(line[end])) ++end;
        key = line.substr(start, end - start);
        // The value loses the whitespace at both ends but keeps any inside it, so "TUPLTYPE  RGB"
        // followed by a carriage return gives the value "RGB".
        size_t v = end;
        while (v < line.size() && isSpace(line[v])) ++v;
        size_t e = line.size();
        while (e > v && isSpace(line[e - 1])) --e;
        value = line.substr(v, e - v);
        return true;
    }
}

uint32_t pamNumber(const std::string& key, const std::string& value) {
    uint64_t v = 0;
    // Ten digits reach at most 9999999999, which fits 64 bits, so a single range check after the
    // loop suffices. Leading zeros count towards the ten.
    if (value.empty() || value.size() > 10) refuse("bad PAM header: " + key + " wants a number");
    for (char c : value) {
        if (!isDigit(c)) refuse("bad PAM header: " + key + " wants a number, not '" + value + "'");
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > UINT32_MAX) refuse("bad PAM header: " + key + " too large");
    return uint32_t(v);
}

void readPamHeader(NetpbmSource& in, const NetpbmLimits& limits, NetpbmHeader& header) {
    if (!isSpace(in.get())) refuse("bad PAM header");
    uint32_t maxval = 0;
    std::string tupleType;
    std::string key, value;
    for (;;) {
        if (!pamLine(in, key, value)) refuse("bad PAM header: no ENDHDR");
        if (key == "ENDHDR") break;
        // Lines may come in any order. A repeated number replaces the earlier one, while repeated
        // TUPLTYPE lines are joined with a space. A missing WIDTH, HEIGHT or MAXVAL stays 0 and is
        // refused after the loop.
        if (key == "WIDTH") header.width = pamNumber(key, value);
        else if (key == "HEIGHT") header.height = pamNumber(key, value);
        else if (key == "DEPTH") header.depth = pamNumber(key, value);
        else if (key == "MAXVAL") maxval = pamNumber(key, value);
        else if (key == "TUPLTYPE") tupleType += (tupleType.empty() ? "" : " ") + value;
        else refuse("bad PAM header: unknown line " + key);
    }
    checkSize(limits, header.width, header.height);
    if (maxval == 0 || maxval > 65535) refuse("bad PAM header: MAXVAL must be 1 to 65535");
    header.maxval = maxval;
    const uint32_t depth = header.depth;
    if (tupleType.empty()) {
        // TUPLTYPE is optional: the tuples' meaning follows from their depth and maxval.
        const char* const inferred[] = {"", maxval == 1 ? "BLACKANDWHITE" : "GRAYSCALE",
                                        maxval == 1 ? "BLACKANDWHITE_ALPHA" : "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        // This must come before the lookup: depth indexes the table directly, and its entry 0 is
        // only a filler.
        if (depth < 1 || depth > 4)
            refuse("bad PAM header: no TUPLTYPE, and DEPTH " + std::to_string(depth) +
                   " is none of 1 (gray), 2 (gray, alpha), 3 (RGB), 4 (RGB, alpha)");
        tupleType = inferred[depth];
    }
    // For "RGB_ALPHA" the last six characters match, leaving the base "RGB", three channels and a
    // required DEPTH of 4. A bare "_ALPHA" is not split and fails as an unknown type.
    const bool alpha = tupleType.size() > 6 && tupleType.compare(tupleType.size() - 6, 6, "_ALPHA") == 0;
    const std::string base = alpha ? tupleType.substr(0, tupleType.size() - 6) : tupleType;
    if (base == "BLACKANDWHITE" || base == "GRAYSCALE") header.channels = 1;
    else if (base == "RGB") header.channels = 3;
    else refuse("PAM tuple type '" + tupleType + "' is not BLACKANDWHITE, GRAYSCALE or RGB");
    if (depth != header.channels + (alpha ? 1 : 0))
        refuse("bad PAM header: DEPTH " + std::to_string(depth) + " does not fit TUPLTYPE " + tupleType);
    if (alpha) limits.alpha(tupleType);
    header.alpha = alpha;
    header.bitmap = base == "BLACKANDWHITE";
    if (header.bitmap && maxval != 1) refuse("bad PAM header: BLACKANDWHITE wants MAXVAL 1");
    header.tupleType = tupleType;
}

}  // namespace

void NetpbmLimits::size(uint32_t, uint32_t) const {}
void NetpbmLimits::alpha(const std::string&) const {}

NetpbmHeader readNetpbmHeader(NetpbmSource& in, int kind, const NetpbmLimits& limits) {
    NetpbmHeader header;
    header.kind = kind;
    if (kind == 7) {
        // With the default of 1, a PAM file lacking DEPTH would pass as gray; 0 makes the depth
        // checks refuse it.
        header.depth = 0;  // none unless DEPTH says
        readPamHeader(in, limits, header);
        return header;
    }
    header.width = headerNumber(in, "width", UINT32_MAX);
    header.height = headerNumber(in, "height", UINT32_MAX);
    checkSize(limits, header.width, header.height);
    header.bitmap = kind == 1 || kind == 4;
    // A PBM header has no maxval, so the defaults of 1 for maxval, depth and channels stand.
    if (header.bitmap) return header;
    header.maxval = headerNumber(in, "maxval", 65535);
    if (header.maxval == 0) refuse("bad Netpbm header: maxval must be 1 to 65535");
    header.channels = header.depth = kind == 3 || kind == 6 ? 3 : 1;
    return header;
}

// Source and header are kept by reference, so both must outlive the raster. Exactly one whitespace
// character is taken, since the next byte may be pixel data that looks like whitespace. PAM needs
// none of this, as its ENDHDR line was read whole.
NetpbmRaster::NetpbmRaster(NetpbmSource& in, const NetpbmHeader& header) : in_(in), header_(header) {
    if (header.kind >= 4 && header.kind <= 6 && !isSpace(headerChar(in)))
        refuse("bad Netpbm header: whitespace expected before the raster");
}

// Sized at the first row: a reader may first check that the input holds the raster.
std::vector<uint8_t>& NetpbmRaster::rawRow() {
    // A width of 100 with depth 4 and maxval 65535 takes 100 * 4 * 2 = 800 bytes. Later rows reuse
    // the buffer.
    if (raw_.empty()) raw_.resize(size_t(header_.width) * header_.depth * header_.sampleBytes());
    return raw_;
}

void NetpbmRaster::bitRow(uint8_t* row) {
    const uint32_t width = header_.width;
    const size_t rowBytes = (size_t(width) + 7) / 8;
    if (header_.kind == 4) {
        if (in_.read(row, rowBytes) != rowBytes) truncated();
        clearPadding(row, width, 1);
        return;
    }
    // The loops below only set black bits, so white pixels and padding depend on this clearing.
    std::memset(row, 0, rowBytes);
    if (header_.kind == 1) {
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels are taken one character at a time, not as numbers, so "0110" is four pixels
            // with or without spaces between them.
            const int c = nextToken(in_);
            if (c == -1) truncated();
            if (c != '0' && c != '1') refuse("bad plain PBM raster: 0 or 1 expected");
            // Pixel 10 lands in byte 1 as 0x80 >> 2 = 0x20.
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

void NetpbmRaster::sampleRow(uint32_t* samples) {
    const uint32_t width = header_.width;
    const uint32_t maxval = header_.maxval;
    if (header_.plain()) {
        // Plain formats have no alpha, so channels equals the samples stored per pixel.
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
            // Two-byte samples come high byte first: 0x01 0x02 reads as 258.
            if (wide) v = v << 8 | *p++;
            // The skip follows the read so that p still moves past the alpha sample, whose value
            // is not checked against maxval.
            if (c >= keep) continue;  // alpha, dropped
            if (v > maxval) aboveMaxval();
            *samples++ = v;
        }
    }
}

void NetpbmRaster::byteRow(uint8_t* bytes) {
    const size_t size = size_t(header_.width) * header_.depth;
    if (in_.read(bytes, size) != size) truncated();
    // With maxval 255 no byte can be too large, so the scan is skipped. Otherwise the row is
    // already stored in the caller's buffer when a bad sample throws.
    if (header_.maxval != 255)
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] > header_.maxval) aboveMaxval();
}
