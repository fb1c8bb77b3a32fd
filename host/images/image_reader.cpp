/*
 * Reads one image at a time from a byte stream into a HostBitmap. readImage skips whitespace,
 * tells PNG from Netpbm by the first two bytes and hands over to the matching reader. Each reader
 * takes the header, refuses what the bitmap cannot hold, sizes the bitmap, sets its palette and
 * then stores the rows; that order matters, because sizing empties the palette. Refusals leave as
 * a Failure that starts with the input's name, while a plain end of input is a false return.
 */
#include "host/images/image_reader.h"

#include <cstring>
#include <vector>

#include "format/limits.h"
#include "host/images/image_convert.h"
#include "host/images/netpbm_reader.h"
#include "host/images/packed_rows.h"
#include "host/base/tool_errors.h"
#include "host/base/wording.h"

#ifdef JBIGTOOL_HAVE_PNG
#include "host/images/png_library.h"
#endif

namespace {

// Takes an int so that the -1 of the end of input counts as no space and the skipping loops stop
// there.
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

[[noreturn]] void refuse(const ByteInput& input, const std::string& why) { throw Failure(input.name() + ": " + why); }

void checkSize(const ByteInput& in, uint32_t width, uint32_t height) {
    // readPng later divides by the height and relies on this test.
    if (width == 0 || height == 0) refuse(in, "the image has no pixels");
    if (width > MAX_DIMENSION || height > MAX_DIMENSION)
        refuse(in, "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; a JBIG file holds at most " + std::to_string(MAX_DIMENSION) + " x " +
                       std::to_string(MAX_DIMENSION));
}

void sizeBitmap(const ByteInput& in, HostBitmap& bitmap, uint32_t width, uint32_t height, uint32_t bits) {
    // Sizes within the dimension limit can still exceed the 1 GiB allowed for pixels, so this is a
    // second, separate refusal.
    if (!bitmap.reset(width, height, bits))
        refuse(in, "the image is " + std::to_string(width) + " x " + std::to_string(height) + " at " +
                       counted(bits, "bit") + " per pixel, " +
                       std::to_string((uint64_t(packedRowBytes(width, bits)) * height) >> 20) +
                       " MiB packed; this host holds at most " + std::to_string(HOST_BITMAP_MAX_BYTES >> 20) +
                       " MiB");
}


[[noreturn]] void notAnImage(const ByteInput& in) {
    refuse(in, std::string("not an image this tool reads (PBM, PGM, PPM, PAM") + (PNG_SUPPORTED ? " or PNG)" : ")"));
}

// What a gray or colour raster becomes, and how its samples are scaled.
struct SampleLayout {
    uint32_t channels = 1;  // 1 gray, 3 RGB
    uint32_t maxval = 255;
    uint32_t bits = 8;      // bits per pixel of the bitmap
};

SampleLayout layoutFor(const ByteInput& in, uint32_t channels, uint32_t maxval, const ReadOptions& options) {
    SampleLayout layout;
    layout.channels = channels;
    layout.maxval = maxval;
    if (channels == 1) {
        layout.bits = bitsForMaxval(maxval);
    } else {
        // Colour has one target, 8 bits per channel. A larger maxval passes just with lossy or
        // toOneBit, and packSamples then scales it down: of 65535, a sample of 32768 becomes 128.
        if (maxval > 255 && !options.lossy && !options.toOneBit)
            refuse(in, "16-bit colour (maxval " + std::to_string(maxval) +
                           ") would lose its low bits as 24 bits per pixel; --lossy converts it");
        layout.bits = 24;
    }
    return layout;
}

// One row of samples (as read: already numbers) into the bitmap's packed row.
void packSamples(const std::vector<uint32_t>& samples, const SampleLayout& layout, HostBitmap& bitmap, uint32_t y) {
    uint8_t* row = bitmap.row(y);
    const uint32_t width = bitmap.width();
    if (layout.channels == 3) {
        for (uint32_t i = 0; i < 3 * width; ++i)
            row[i] = uint8_t(layout.maxval == 255 ? samples[i] : scaleSample(samples[i], layout.maxval, 255));
        return;
    }
    const uint32_t full = (1u << layout.bits) - 1;
    // Up to 8 bits the samples stay as they are, since the gray ramp set by readNetpbmImage holds
    // the maxval. Deeper bitmaps have no ramp and are stretched to the full range.
    const bool scaled = layout.bits > 8 && layout.maxval != full;
    PackedRowWriter out(row, layout.bits);
    for (uint32_t x = 0; x < width; ++x) out.put(scaled ? scaleSample(samples[x], layout.maxval, full) : samples[x]);
}

// What the tool refuses beyond the Netpbm format: a JBIG file's size, alpha unless --lossy.
class ToolLimits final : public NetpbmLimits {
public:
    ToolLimits(const ByteInput& in, const ReadOptions& options) : in_(in), options_(options) {}
    void size(uint32_t width, uint32_t height) const override { checkSize(in_, width, height); }
    void alpha(const std::string& tupleType) const override {
        if (!options_.lossy)
            refuse(in_, "PAM tuple type " + tupleType + " has an alpha channel, which JBIG cannot keep; --lossy drops it");
    }

private:
    // Held by reference, so the object must not outlive the input or the options.
    const ByteInput& in_;
    const ReadOptions& options_;
};

// PBM, PGM, PPM (kind 1 to 6) or PAM (7), after its magic number.
void readNetpbmImage(ByteInput& in, int kind, HostBitmap& bitmap, const ReadOptions& options) {
    try {
        const NetpbmHeader header = readNetpbmHeader(in, kind, ToolLimits(in, options));
        const uint32_t width = header.width, height = header.height;
        if (header.bitmap) {
            NetpbmRaster<ByteInput> raster(in, header);
            sizeBitmap(in, bitmap, width, height, 1);
            setWhiteBlack(bitmap);
            for (uint32_t y = 0; y < height; ++y) raster.bitRow(bitmap.row(y));
            return;
        }
        const SampleLayout layout = layoutFor(in, header.channels, header.maxval, options);
        sizeBitmap(in, bitmap, width, height, layout.bits);
        if (header.channels == 1) setGrayRamp(bitmap, header.maxval);
        NetpbmRaster<ByteInput> raster(in, header);
        // Bytes that are the bitmap's own: read into its rows.
        const bool direct = !header.plain() && header.sampleBytes() == 1 && !header.alpha &&
                            ((layout.channels == 3 && layout.maxval == 255) ||
                             (layout.channels == 1 && layout.bits == 8));
        // Left empty when rows are read in place. An 8-bit gray image qualifies even with maxval
        // 200, because its ramp carries the scale. Colour has no palette to do that and needs
        // maxval 255, and gray with maxval 15 must first be packed to 4 bits.
        std::vector<uint32_t> samples(direct ? 0 : size_t(width) * layout.channels);
        for (uint32_t y = 0; y < height; ++y) {
            if (direct) {
                raster.byteRow(bitmap.row(y));
            } else {
                raster.sampleRow(samples.data());
                packSamples(samples, layout, bitmap, y);
            }
        }
    } catch (const NetpbmError& e) {
        refuse(in, e.message);
    }
}

#ifdef JBIGTOOL_HAVE_PNG

int readPngBytes(spng_ctx*, void* user, void* data, size_t length) {
    auto* in = static_cast<ByteInput*>(user);
    // libspng takes 0 as success; a short read is reported as end of file, so a cut-off image ends
    // in an error.
    return in->read(data, length) == length ? 0 : SPNG_IO_EOF;
}

struct PngContext {
    const PngLibrary& spng;
    // Declared after spng because its initializer calls through it. The destructor frees the
    // context also when a refusal throws out of readPng.
    spng_ctx* ctx = spng.ctx_new(0);
    ~PngContext() { spng.ctx_free(ctx); }
};

void readPng(ByteInput& in, HostBitmap& bitmap, const ReadOptions& options) {
    std::string error;
    const PngLibrary* library = pngLibrary(&error);
    if (!library) refuse(in, "a PNG image, and libspng cannot be loaded: " + error);
    const PngLibrary& spng = *library;
    PngContext png{spng};
    if (!png.ctx) throw std::bad_alloc();
    spng.set_png_stream(png.ctx, readPngBytes, &in);
    // Set before the first chunk is read. A bad checksum in a critical chunk is an error, while a
    // damaged ancillary one, such as pHYs, is dropped and the image still read.
    spng.set_crc_action(png.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    auto check = [&](int r) {
        if (r != 0) refuse(in, std::string("bad PNG file: ") + spng.strerror(r));
    };
    spng_ihdr ihdr{};
    check(spng.get_ihdr(png.ctx, &ihdr));
    checkSize(in, ihdr.width, ihdr.height);
    spng_phys phys{};
    // Cleared first, as reset leaves the resolution alone and a reused bitmap would keep an
    // earlier image's. The chunk is optional, so its absence is no error; unit 1 is the metre.
    bitmap.resolution = {};
    if (spng.get_phys(png.ctx, &phys) == 0 && phys.unit_specifier == 1)
        bitmap.resolution = fromPixelsPerMetre(phys.ppu_x, phys.ppu_y);
    spng_trns trns{};
    const bool transparent = spng.get_trns(png.ctx, &trns) == 0;
    const bool alphaChannel = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                              ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Presence is enough: no pixel is examined, so an alpha channel that is opaque throughout is
    // refused as well.
    if ((alphaChannel || transparent) && !options.lossy)
        refuse(in, std::string("the PNG image has ") + (alphaChannel ? "an alpha channel" : "transparency") +
                       ", which JBIG cannot keep; --lossy drops it");
    const bool colour = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ||
                        ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (colour && ihdr.bit_depth == 16 && !options.lossy && !options.toOneBit)
        refuse(in, "16-bit colour would lose its low bits as 24 bits per pixel; --lossy converts it");

    // The decoded form: the file's own rows for gray and palette images (their packed
    // rows are the bitmap's), 8-bit RGB for colour.
    int format = SPNG_FMT_PNG;
    uint32_t bits = ihdr.bit_depth;
    uint32_t keep = 0;  // gray with alpha: bytes of gray to keep per pixel
    if (colour) {
        format = SPNG_FMT_RGB8;
        bits = 24;
    } else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
        keep = ihdr.bit_depth / 8;  // 8 or 16 bits of gray, then as many of alpha
        bits = ihdr.bit_depth;
    }
    sizeBitmap(in, bitmap, ihdr.width, ihdr.height, bits);
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        check(spng.get_plte(png.ctx, &plte));
        // Filled to 2^bits entries, so values past a short palette are black: 10 entries at 4 bits
        // leave 10 to 15 black. The loop's second bound keeps a palette too long for the depth
        // inside the vector.
        bitmap.palette.assign(size_t(4) << bits, 0);
        for (uint32_t i = 0; i < plte.n_entries && i < (1u << bits); ++i) {
            bitmap.palette[4 * i] = plte.entries[i].red;
            bitmap.palette[4 * i + 1] = plte.entries[i].green;
            bitmap.palette[4 * i + 2] = plte.entries[i].blue;
        }
    } else if (!colour && bits <= 8) {
        setGrayRamp(bitmap, (1u << bits) - 1);
    }
    size_t imageBytes = 0;
    check(spng.decoded_image_size(png.ctx, format, &imageBytes));
    // For gray with alpha a decoded row is twice as long as the bitmap's, so the two row sizes are
    // not interchangeable.
    const size_t rowBytes = imageBytes / ihdr.height;
    const bool oneBitGray = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && bits == 1;
    // Replaces the ramp set above. store inverts the rows to match, so the two must change
    // together.
    if (oneBitGray) setWhiteBlack(bitmap);
    auto store = [&](const uint8_t* row, uint32_t y) {
        uint8_t* target = bitmap.row(y);
        if (keep) {
            for (uint32_t x = 0; x < ihdr.width; ++x) std::memcpy(target + size_t(x) * keep, row + size_t(x) * 2 * keep, keep);
        } else {
            std::memcpy(target, row, bitmap.rowBytes);
        }
        if (oneBitGray) invertRow(target, bitmap.rowBytes);  // PNG's 0 is black, the bitmap's 1
        // Must follow the inversion, which turns zero padding into ones: at width 10, the last 6
        // bits of the second byte are cleared.
        clearPadding(target, ihdr.width, bits);
    };
    if (ihdr.interlace_method == 0) {
        // Progressive decoding hands out a row per call, so a single decoded row is held beside
        // the bitmap.
        check(spng.decode_image(png.ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE));
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < ihdr.height; ++y) {
            const int r = spng.decode_row(png.ctx, row.data(), row.size());
            // SPNG_EOI comes with the last row and is no failure; that row is stored like the
            // others.
            if (r != 0 && r != SPNG_EOI) check(r);
            store(row.data(), y);
        }
    } else {
        // Interlaced rows come in seven passes: the whole image first.
        std::vector<uint8_t> image(imageBytes);
        check(spng.decode_image(png.ctx, image.data(), image.size(), format, 0));
        for (uint32_t y = 0; y < ihdr.height; ++y) store(image.data() + size_t(y) * rowBytes, y);
    }
}

#endif

}  // namespace

// Whitespace is consumed, but the magic is just peeked at, since the readers still need it. "P4"
// passes, "P8" does not, and neither does a single leftover byte.
bool moreImages(ByteInput& in) {
    while (isSpace(in.peek())) in.get();
    uint8_t magic[2];
    if (in.peekBytes(magic, 2) != 2) return false;
    return (magic[0] == 0x89 && magic[1] == 'P') || (magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '7');
}

uint64_t skipTrailingBytes(ByteInput& in, std::vector<uint8_t>& first) {
    while (isSpace(in.peek())) in.get();
    // Up to 8 bytes are copied for the caller, fewer when the input ends sooner. They are peeked,
    // so the skip below still passes over them, and its result leaves out the whitespace before
    // them.
    first.resize(8);
    first.resize(in.peekBytes(first.data(), first.size()));
    return in.skip(UINT64_MAX);
}

bool readImage(ByteInput& in, HostBitmap& bitmap, const ReadOptions& options) {
    // Taken before moreImages consumes whitespace. It separates foreign bytes at the very start,
    // which are refused, from bytes after an image, which give false. Empty input gives false too.
    const bool atStart = in.position() == 0;
    if (!moreImages(in)) {
        // Bytes after an image that start none are the caller's to name.
        if (in.peek() == -1 || !atStart) return false;
        notAnImage(in);
    }
    if (in.peek() == 0x89) {
#ifdef JBIGTOOL_HAVE_PNG
        readPng(in, bitmap, options);
        in.skip(UINT64_MAX);  // a PNG file holds one image; what follows its rows is its end
        return true;
#else
        refuse(in, "a PNG image, and this jbigtool was built without PNG support (libspng); "
                   "convert it to PBM, PGM or PPM first");
#endif
    }
    if (in.get() == 'P') {
        const int kind = in.get() - '0';
        if (kind >= 1 && kind <= 7) {
            readNetpbmImage(in, kind, bitmap, options);
            // reset does not clear the resolution, so one left from an earlier PNG would otherwise
            // stay.
            bitmap.resolution = {};
            return true;
        }
    }
    notAnImage(in);
}

bool skipImage(ByteInput& in) {
    // The image is still decoded in full, into a bitmap that is then dropped. lossy lets alpha and
    // 16-bit colour pass, but size limits and damaged data throw as they do in readImage.
    HostBitmap scratch;
    ReadOptions anything;
    anything.lossy = true;
    return readImage(in, scratch, anything);
}
