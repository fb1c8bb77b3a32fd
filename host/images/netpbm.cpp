/*
 * Reads and writes whole PBM, PGM and PPM images, between bytes in memory or in a file and a
 * NetpbmImage with one 16-bit number per sample. readNetpbm checks the magic number, has
 * readNetpbmHeader take the header from a MemorySource, then hands the same source, now at the
 * raster, to readRaster. The file functions wrap the memory ones and add the stream checks.
 */
#include "host/images/netpbm.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "host/images/netpbm_reader.h"
#include "host/images/netpbm_writer.h"

namespace {

// Returns false so that callers can return the call itself; error may be null.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Written out rather than taken from the C library, so that the locale has no say.
bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The byte source given to the header and raster readers. get and peek return 0 to 255, or -1 at
// the end, so a 0xFF byte is not taken for the end. pos_ must start within size_, or remaining
// would wrap.
class MemorySource {
public:
    MemorySource(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}
    int get() { return pos_ < size_ ? data_[pos_++] : -1; }
    int peek() { return pos_ < size_ ? data_[pos_] : -1; }
    size_t read(void* data, size_t size) {
        // A read past the end is cut to what is left, and the count returned tells so.
        const size_t n = size < remaining() ? size : remaining();
        std::memcpy(data, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    size_t remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

// The samples of the raster after the header, refused before any allocation when the
// bytes left cannot hold them.
bool readRaster(MemorySource& in, const NetpbmHeader& header, NetpbmImage& result, std::string* error) {
    const uint64_t count = uint64_t(header.width) * header.height * header.channels;
    if (count > NETPBM_MAX_SAMPLES) return fail(error, "the image is too large for this host");
    // Every plain sample takes at least one character.
    if (header.plain() && count > in.remaining()) return fail(error, "truncated Netpbm raster");
    NetpbmRaster<MemorySource> raster(in, header);
    // Raw bitmap rows end on a whole byte: 10 pixels take 2 bytes, so the size is counted by row
    // and not from the pixel total.
    const uint64_t rowBytes = header.bitmap ? (uint64_t(header.width) + 7) / 8
                                            : uint64_t(header.width) * header.depth * header.sampleBytes();
    if (!header.plain() && rowBytes * header.height > in.remaining()) return fail(error, "truncated Netpbm raster");
    result.samples.resize(size_t(count));
    uint16_t* s = result.samples.data();
    if (header.bitmap) {
        std::vector<uint8_t> row((size_t(header.width) + 7) / 8);
        for (uint32_t y = 0; y < header.height; ++y) {
            raster.bitRow(row.data());
            // The highest bit is the leftmost pixel: pixel 10 is in byte 1, shifted down by 5.
            // Black stays 1 in the samples.
            for (uint32_t x = 0; x < header.width; ++x) *s++ = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else {
        std::vector<uint32_t> row(size_t(header.width) * header.channels);
        for (uint32_t y = 0; y < header.height; ++y) {
            raster.sampleRow(row.data());
            // Netpbm's maxval is at most 65535, so a sample fits in 16 bits.
            for (uint32_t v : row) *s++ = uint16_t(v);
        }
    }
    return true;
}

}  // namespace

// A bare two-byte magic number passes the first test and is left to the header reader.
bool readNetpbm(const uint8_t* data, size_t size, NetpbmImage& image, std::string* error) {
    // PBM, PGM and PPM: a magic number apart from what follows it (PAM is not read here).
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6' || (size > 2 && !isSpace(data[2]) && data[2] != '#'))
        return fail(error, "not a Netpbm file (PBM, PGM or PPM)");
    MemorySource in(data, size, 2);
    // Filled apart from image, so that a failure partway leaves the caller's image as it was.
    NetpbmImage result;
    try {
        const NetpbmHeader header = readNetpbmHeader(in, data[1] - '0', NetpbmLimits{});
        result.width = header.width;
        result.height = header.height;
        result.maxval = header.maxval;
        result.channels = header.channels;
        result.bitmap = header.bitmap;
        if (!readRaster(in, header, result, error)) return false;
    } catch (const NetpbmError& e) {
        if (error) *error = e.message;
        return false;
    }
    image = std::move(result);
    return true;
}

bool readNetpbmFile(const std::string& path, NetpbmImage& image, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(error, "cannot open the file");
    // The whole file is loaded first, as readRaster compares the raster's size with the bytes
    // left.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return fail(error, "cannot read the file");
    return readNetpbm(bytes.data(), bytes.size(), image, error);
}

// Writes the raw forms only. samples must hold width x height x channels values, row by row from
// the top.
std::vector<uint8_t> writeNetpbm(const NetpbmImage& image) {
    NetpbmHeader header;
    header.kind = image.bitmap ? 4 : image.channels == 3 ? 6 : 5;
    header.width = image.width;
    header.height = image.height;
    header.maxval = image.maxval;
    const std::string text = netpbmHeaderText(header);
    std::vector<uint8_t> out(text.begin(), text.end());
    if (image.bitmap) {
        const size_t rowBytes = (size_t(image.width) + 7) / 8;
        out.reserve(out.size() + rowBytes * image.height);
        size_t i = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            const size_t start = out.size();
            // The new row starts as zeros, so only black pixels are set and the padding stays 0.
            // With 10 pixels, pixel 9 is bit 0x40 of the second byte.
            out.resize(start + rowBytes, 0);
            for (uint32_t x = 0; x < image.width; ++x)
                if (image.samples[i++] & 1) out[start + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    } else {
        const uint32_t sampleBytes = header.sampleBytes();
        const size_t start = out.size();
        // Sized once for the raster, since o points into out and would not survive a reallocation.
        out.resize(start + image.samples.size() * sampleBytes);
        uint8_t* o = out.data() + start;
        for (uint16_t v : image.samples) o = putNetpbmSample(o, v, sampleBytes);
    }
    return out;
}

bool writeNetpbmFile(const std::string& path, const NetpbmImage& image, std::string* error) {
    // Encoded before the file is opened, so an existing file is emptied only once its new content
    // is ready.
    const std::vector<uint8_t> bytes = writeNetpbm(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return fail(error, "cannot create the file");
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closed before the test because the last buffered bytes are written then, and that can fail
    // too.
    file.close();
    if (!file) return fail(error, "cannot write the file");
    return true;
}
