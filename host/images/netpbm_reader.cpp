/*
 * Holds the header rules shared by every instantiation of the reader templates; a broken rule
 * leaves through refuse as a thrown NetpbmError, so callers test no result. For PAM, readPamHeader
 * hands over one line at a time to pamLine, which collects raw values until ENDHDR, and finishPam
 * then checks them together and derives channels, alpha and bitmap. For P1 to P6, readNetpbmHeader
 * calls checkSize and checkMaxval as the numbers arrive.
 */
#include "host/images/netpbm_reader.h"

#include <utility>

// The defaults accept everything; an override refuses by throwing.
void NetpbmLimits::size(uint32_t, uint32_t) const {}
void NetpbmLimits::alpha(const std::string&) const {}

namespace netpbm_detail {

void refuse(const std::string& why) { throw NetpbmError{why}; }
void truncated() { refuse("truncated image: the raster ends early"); }
void aboveMaxval() { refuse("bad raster: a sample above maxval"); }
void numberAbove(const char* what, uint32_t limit) {
    refuse(std::string("bad Netpbm header: ") + what + " above " + std::to_string(limit));
}

void checkSize(const NetpbmLimits& limits, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) refuse("the image has no pixels");
    limits.size(width, height);
}

void checkMaxval(uint32_t maxval) {
    // Only 0 is left to refuse: headerNumber has already stopped at 65535.
    if (maxval == 0) refuse("bad Netpbm header: maxval must be 1 to 65535");
}

namespace {

uint32_t pamNumber(const std::string& key, const std::string& value) {
    uint64_t v = 0;
    // Ten digits suffice for 4294967295 and cannot overflow the 64-bit v; longer text is refused
    // even if its extra digits are leading zeros.
    if (value.empty() || value.size() > 10) refuse("bad PAM header: " + key + " wants a number");
    for (char c : value) {
        if (!isDigit(c)) refuse("bad PAM header: " + key + " wants a number, not '" + value + "'");
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > UINT32_MAX) refuse("bad PAM header: " + key + " too large");
    return uint32_t(v);
}

}  // namespace

bool pamLine(const std::string& line, NetpbmHeader& header, uint32_t& maxval, std::string& tupleType) {
    size_t end = 0;
    while (end < line.size() && !isSpace(line[end])) ++end;
    const std::string key = line.substr(0, end);
    size_t v = end;
    while (v < line.size() && isSpace(line[v])) ++v;
    size_t e = line.size();
    while (e > v && isSpace(line[e - 1])) --e;
    const std::string value = line.substr(v, e - v);
    if (key == "ENDHDR") return false;
    // A repeated number key overwrites the earlier value, while repeated TUPLTYPE lines are joined
    // with a space.
    if (key == "WIDTH") header.width = pamNumber(key, value);
    else if (key == "HEIGHT") header.height = pamNumber(key, value);
    else if (key == "DEPTH") header.depth = pamNumber(key, value);
    else if (key == "MAXVAL") maxval = pamNumber(key, value);
    else if (key == "TUPLTYPE") tupleType += (tupleType.empty() ? "" : " ") + value;
    else refuse("bad PAM header: unknown line " + key);
    return true;
}

void finishPam(NetpbmHeader& header, uint32_t maxval, std::string tupleType, const NetpbmLimits& limits) {
    // A missing WIDTH or HEIGHT is still 0 and is refused here, as a missing MAXVAL is below.
    checkSize(limits, header.width, header.height);
    if (maxval == 0 || maxval > 65535) refuse("bad PAM header: MAXVAL must be 1 to 65535");
    header.maxval = maxval;
    const uint32_t depth = header.depth;
    if (tupleType.empty()) {
        // TUPLTYPE is optional: the tuples' meaning follows from their depth and maxval.
        const char* const inferred[] = {"", maxval == 1 ? "BLACKANDWHITE" : "GRAYSCALE",
                                        maxval == 1 ? "BLACKANDWHITE_ALPHA" : "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        // Keeps the index within inferred, whose entry 0 is only a filler; a missing DEPTH arrives
        // as 0.
        if (depth < 1 || depth > 4)
            refuse("bad PAM header: no TUPLTYPE, and DEPTH " + std::to_string(depth) +
                   " is none of 1 (gray), 2 (gray, alpha), 3 (RGB), 4 (RGB, alpha)");
        tupleType = inferred[depth];
    }
    // The name must be longer than the suffix, so a bare "_ALPHA" is refused as an unknown type.
    // "RGB_ALPHA" has 9 characters and leaves the base "RGB".
    const bool alpha = tupleType.size() > 6 && tupleType.compare(tupleType.size() - 6, 6, "_ALPHA") == 0;
    const std::string base = alpha ? tupleType.substr(0, tupleType.size() - 6) : tupleType;
    if (base == "BLACKANDWHITE" || base == "GRAYSCALE") header.channels = 1;
    else if (base == "RGB") header.channels = 3;
    else refuse("PAM tuple type '" + tupleType + "' is not BLACKANDWHITE, GRAYSCALE or RGB");
    // RGB_ALPHA needs 3 + 1 = 4. The raster readers step by depth but keep only channels samples,
    // so the two must agree.
    if (depth != header.channels + (alpha ? 1 : 0))
        refuse("bad PAM header: DEPTH " + std::to_string(depth) + " does not fit TUPLTYPE " + tupleType);
    if (alpha) limits.alpha(tupleType);
    header.alpha = alpha;
    header.bitmap = base == "BLACKANDWHITE";
    if (header.bitmap && maxval != 1) refuse("bad PAM header: BLACKANDWHITE wants MAXVAL 1");
    header.tupleType = std::move(tupleType);
}

}  // namespace netpbm_detail
