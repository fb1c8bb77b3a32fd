/*
 * Converts Netpbm images P1 to P6 between their file form and an array with one 16-bit value per
 * sample. Reading goes through a cursor that parses the header and plain samples, then checks the
 * raster's length before allocating; the caller's image changes only when everything was valid.
 * Writing produces the raw forms only: P4 for bitmaps, P6 for three channels, otherwise P5. The
 * file functions are thin layers over the memory ones, and errors come back as false plus an
 * optional message.
 */
#include "host/netpbm.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Returns false so that callers can report and leave in one statement. error may be null when the
// caller does not want the text.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A read position in memory that it does not own. pos must never pass size, or remaining() would
// wrap to a huge number; the start at 2 is allowed because the signature check has already
// required 2 bytes.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool atEnd() const { return pos >= size; }
    size_t remaining() const { return size - pos; }

    // Whitespace and '#' comments (to the end of the line) between tokens.
    void skipSpaceAndComments() {
        // A comment stops in front of its line end, which the next turn then skips as whitespace.
        while (pos < size) {
            if (isSpace(data[pos])) {
                ++pos;
            } else if (data[pos] == '#') {
                while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
            } else {
                break;
            }
        }
    }

    // An unsigned decimal number up to limit, preceded by whitespace or comments.
    bool readNumber(uint32_t limit, uint32_t& value) {
        // The cursor is left on the first character after the number, which the raw formats need
        // in order to find their one separator. On failure value is not changed.
        skipSpaceAndComments();
        if (pos >= size || !isDigit(data[pos])) return false;
        uint64_t v = 0;
        while (pos < size && isDigit(data[pos])) {
            v = v * 10 + (data[pos] - '0');
            // Tested after each digit, so v is at most a 32-bit limit before the next
            // multiplication by 10 and cannot overflow 64 bits, however many digits follow.
            if (v > limit) return false;
            ++pos;
        }
        value = uint32_t(v);
        return true;
    }
};

}  // namespace

bool readNetpbm(const uint8_t* data, size_t size, NetpbmImage& image, std::string* error) {
    // The length is tested first, so an empty buffer is never read.
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return fail(error, "not a Netpbm file (PBM, PGM or PPM)");
    const int kind = data[1] - '0';
    const bool plain = kind <= 3;
    const bool bitmap = kind == 1 || kind == 4;
    const uint32_t channels = (kind == 3 || kind == 6) ? 3 : 1;

    Cursor in{data, size, 2};
    // Rejects a signature that runs into other text, such as "P4x". Input of exactly 2 bytes
    // passes here and fails at the missing width.
    if (!in.atEnd() && !isSpace(data[2]) && data[2] != '#') return fail(error, "not a Netpbm file (PBM, PGM or PPM)");
    NetpbmImage result;
    result.bitmap = bitmap;
    result.channels = channels;
    if (!in.readNumber(UINT32_MAX, result.width) || !in.readNumber(UINT32_MAX, result.height))
        return fail(error, "bad Netpbm header: width and height expected");
    if (result.width == 0 || result.height == 0) return fail(error, "bad Netpbm header: the image has no pixels");
    result.maxval = 1;
    if (!bitmap) {
        if (!in.readNumber(65535, result.maxval) || result.maxval == 0)
            return fail(error, "bad Netpbm header: maxval must be 1 to 65535");
    }

    const uint64_t count = uint64_t(result.width) * result.height * channels;
    // Width and height are only claims in the header, so a limit is applied before any memory is
    // reserved for them.
    if (count > NETPBM_MAX_SAMPLES) return fail(error, "the image is too large for this host");
    if (plain) {
        // Every sample takes at least one character.
        if (count > in.remaining()) return fail(error, "truncated Netpbm raster");
        result.samples.resize(size_t(count));
        for (size_t i = 0; i < count; ++i) {
            in.skipSpaceAndComments();
            if (in.atEnd()) return fail(error, "truncated Netpbm raster");
            if (bitmap) {
                // Plain PBM digits need no space between them: "0110" is four pixels. readNumber
                // would take it for a single number, so one character is read at a time.
                const uint8_t c = data[in.pos++];
                if (c != '0' && c != '1') return fail(error, "bad PBM raster: 0 or 1 expected");
                result.samples[i] = uint16_t(c - '0');
            } else {
                uint32_t v = 0;
                if (!in.readNumber(65535, v)) return fail(error, "bad Netpbm raster: a number expected");
                // Separate from the limit in readNumber, so that a value such as 300 with a maxval
                // of 255 gets its own message.
                if (v > result.maxval) return fail(error, "bad Netpbm raster: sample above maxval");
                result.samples[i] = uint16_t(v);
            }
        }
    } else {
        // Exactly one whitespace character separates the header from the raster.
        if (in.atEnd() || !isSpace(data[in.pos])) return fail(error, "bad Netpbm header");
        // Just one character is skipped and comments are no longer looked for, because a raster
        // byte may itself have the value of a blank or '#'.
        ++in.pos;
        if (bitmap) {
            // Rows are padded to whole bytes, so a row of 13 pixels takes 2 bytes and the next row
            // starts on a new byte.
            const uint64_t rowBytes = (uint64_t(result.width) + 7) / 8;
            if (rowBytes * result.height > in.remaining()) return fail(error, "truncated Netpbm raster");
            result.samples.resize(size_t(count));
            const uint8_t* raster = data + in.pos;
            size_t i = 0;
            for (uint32_t y = 0; y < result.height; ++y) {
                const uint8_t* row = raster + size_t(rowBytes) * y;
                // The leftmost pixel is the highest bit. Pixel 10 is in byte 1, shifted right by 7
                // - 2 = 5.
                for (uint32_t x = 0; x < result.width; ++x) result.samples[i++] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            }
        } else {
            const uint32_t bytesPerSample = result.maxval > 255 ? 2 : 1;
            if (count * bytesPerSample > in.remaining()) return fail(error, "truncated Netpbm raster");
            result.samples.resize(size_t(count));
            const uint8_t* p = data + in.pos;
            for (size_t i = 0; i < count; ++i) {
                uint32_t v = *p++;
                // Samples of two bytes have the high byte first: 0x01 0x2C gives 300. The length
                // check above counted both bytes.
                if (bytesPerSample == 2) v = (v << 8) | *p++;
                if (v > result.maxval) return fail(error, "bad Netpbm raster: sample above maxval");
                result.samples[i] = uint16_t(v);
            }
        }
    }
    // The only place where the caller's image is written, so a failed read leaves it as it was.
    image = std::move(result);
    return true;
}

bool readNetpbmFile(const std::string& path, NetpbmImage& image, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(error, "cannot open the file");
    // The extra parentheses around the first argument keep the line from being read as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return fail(error, "cannot read the file");
    return readNetpbm(bytes.data(), bytes.size(), image, error);
}

// For a bitmap, samples must hold at least width * height values, as they are read by index
// without a check. For the other kinds all samples are written, so their number has to fit the
// header.
std::vector<uint8_t> writeNetpbm(const NetpbmImage& image) {
    const char magic = image.bitmap ? '4' : image.channels == 3 ? '6' : '5';
    char header[64];
    int n = image.bitmap ? std::snprintf(header, sizeof header, "P%c\n%u %u\n", magic, image.width, image.height)
                         : std::snprintf(header, sizeof header, "P%c\n%u %u\n%u\n", magic, image.width,
                                         image.height, image.maxval);
    std::vector<uint8_t> out(header, header + n);
    if (image.bitmap) {
        const size_t rowBytes = (size_t(image.width) + 7) / 8;
        out.reserve(out.size() + rowBytes * image.height);
        size_t i = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            const size_t start = out.size();
            // The new row starts as zeros, so only set pixels need work and the padding bits stay
            // 0. Pixel 10 sets 0x80 >> 2 = 0x20 in the row's byte 1.
            out.resize(start + rowBytes, 0);
            for (uint32_t x = 0; x < image.width; ++x)
                if (image.samples[i++] & 1) out[start + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    } else {
        const bool wide = image.maxval > 255;
        out.reserve(out.size() + image.samples.size() * (wide ? 2 : 1));
        for (uint16_t v : image.samples) {
            // High byte first and by the same limit of 255 as in readNetpbm, so that what is
            // written here can be read back.
            if (wide) out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
        }
    }
    return out;
}

bool writeNetpbmFile(const std::string& path, const NetpbmImage& image, std::string* error) {
    const std::vector<uint8_t> bytes = writeNetpbm(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return fail(error, "cannot create the file");
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the test after it also sees an error in the last write.
    file.close();
    if (!file) return fail(error, "cannot write the file");
    return true;
}
