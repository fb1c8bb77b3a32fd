/*
 * Turns packed rows of pixel values into the bytes of a Netpbm or PNG output. The constructor
 * plans the pixels and refuses what the format cannot hold before it opens the output. putRow then
 * takes a row in one of three ways: held packed until the end, fed to a PngStream, or converted
 * and buffered for the file. convert makes the output bytes from what planOutput left in outBits_,
 * bitOp_, lut_, channels_ and maxval_, so those must agree. finish fills missing rows with white_,
 * settles the height and commits; a writer destroyed before that abandons its output.
 */
#include "host/images/image_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "format/palette.h"
#include "host/images/netpbm_writer.h"
#include "host/images/packed_rows.h"
#include "host/base/tool_errors.h"
#include "host/base/wording.h"


namespace {

// Bytes gathered before a write to the output, 256 KiB, so that short rows do not each cost a
// call.
constexpr size_t STREAM_BUFFER = 1 << 18;

// Only the characters of s are lowered, so tail must be in lower case: OUT.PNG matches .png.
bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

bool isGray(Kind kind) { return kind == Kind::GrayValues || kind == Kind::GrayLevels; }

// A plain sum from 0 to 765, enough to rank palette entries.
uint32_t brightness(const uint8_t* entry) { return uint32_t(entry[0]) + entry[1] + entry[2]; }

// The pixel value that shows white (or the lightest there is).
uint32_t whitestValue(const Plan& plan, uint32_t bits, const std::vector<uint8_t>& palette) {
    // 24 and 32 bits are answered before the shift below, as 1u << 32 is undefined.
    if (bits == 24) return 0xFFFFFF;
    if (bits == 32) return 0xFFFFFFFF;
    if (bits > 8) return (1u << bits) - 1;
    // Gray whose values are kept ends at maxval, not at the most the bits hold: maxval 5 in 3 bits
    // gives 5, not 7.
    if (plan.kind == Kind::GrayValues) return plan.maxval;
    if (palette.size() < 4) return 0;  // one bit without a palette: 1 is black
    // Only a strictly brighter entry replaces best, so on a tie the lowest value stays.
    uint32_t best = 0;
    for (uint32_t v = 1; v < (1u << bits); ++v)
        if (brightness(paletteEntry(palette, bits, v)) > brightness(paletteEntry(palette, bits, best))) best = v;
    return best;
}

[[noreturn]] void cannotHold(const OutputTarget& out, const char* format, const std::string& what) {
    // A conversion that loses the picture is not made.
    throw Failure(out.name() + ": " + format + " cannot hold " + what +
                  "; name OUT .pnm, .pam or .png, or give --format");
}

std::string imageWords(const Plan& plan, uint32_t bits) {
    const std::string depth = std::string(articleFor(bits)) + " " + std::to_string(bits) + "-bit ";
    switch (plan.kind) {
        case Kind::Bitmap: return "a black-and-white image";
        case Kind::GrayValues:
        case Kind::GrayLevels: return depth + "gray image";
        default: return depth + "colour image";
    }
}

}  // namespace

ImageFormat formatOfName(const std::string& name, bool* known) {
    struct Ext {
        const char* tail;
        ImageFormat format;
    };
    static const Ext table[] = {{".pbm", ImageFormat::Pbm}, {".pgm", ImageFormat::Pgm}, {".ppm", ImageFormat::Ppm},
                                {".pnm", ImageFormat::Netpbm}, {".pam", ImageFormat::Pam}, {".png", ImageFormat::Png}};
    for (const Ext& e : table)
        if (endsWith(name, e.tail)) {
            if (known) *known = true;
            return e.format;
        }
    if (known) *known = false;
    return ImageFormat::Netpbm;
}

// Looks the word up as an extension, so --format and file names share one table and ignore case
// alike. An unknown word still overwrites format, with Netpbm.
bool parseFormat(const std::string& text, ImageFormat& format) {
    bool known = false;
    format = formatOfName("." + text, &known);
    return known;
}

const char* extensionFor(ImageFormat format, const Plan& plan) {
    switch (format) {
        case ImageFormat::Pam: return "pam";
        case ImageFormat::Png: return "png";
        case ImageFormat::Pbm: return "pbm";
        case ImageFormat::Pgm: return "pgm";
        case ImageFormat::Ppm: return "ppm";
        case ImageFormat::Netpbm: break;
    }
    // The same choice as planOutput makes for Netpbm; the two must stay alike, or the extension
    // would not match the content.
    return plan.kind == Kind::Bitmap ? "pbm" : isGray(plan.kind) ? "pgm" : "ppm";
}

// out is kept by reference and must outlive the writer, whose destructor may still abandon it.
ImageWriter::ImageWriter(OutputTarget& out, ImageFormat format, uint32_t width, uint32_t height, uint32_t bits,
                         const std::vector<uint8_t>& palette, bool inOrder)
    : out_(out), format_(format), plan_(planPixels(bits, palette)), width_(width), height_(height), bits_(bits),
      palette_(palette) {
    // Rounded up to whole bytes: 10 pixels of 3 bits are 30 bits, so 4 bytes. The product is made
    // in 64 bits because width times bits can pass 32.
    packedBytes_ = uint32_t((uint64_t(width) * bits + 7) / 8);
#ifndef JBIGTOOL_HAVE_PNG
    if (format_ == ImageFormat::Png)
        throw Failure(out.name() + ": this jbigtool was built without PNG support (libspng); write .pnm or .pam");
#endif
    planOutput();  // refuses what the format cannot hold before anything is written
    out_.open();
    // Whether the values fit the ramp is known only once every row is in; a PNG's
    // header, and the header of an output that cannot seek, must hold the final height.
    hold_ = plan_.checkAbove || (format_ == ImageFormat::Png && !inOrder) || (!out_.seekable() && !inOrder);
    // This is what tells a row that never came from a held row of zero bytes.
    arrived_.assign(height, 0);
#ifdef JBIGTOOL_HAVE_PNG
    if (format_ == ImageFormat::Png && !hold_) {
        streamPng_ = true;  // started with the first row, once the resolution is set
        row_.resize(outBytes_);
        return;
    }
#endif
    // Room for one row past STREAM_BUFFER lets append add a row and then test the size without the
    // buffer having to grow.
    if (hold_)
        held_.assign(size_t(packedBytes_) * height, 0);
    else
        buffer_.reserve(STREAM_BUFFER + outBytes_);
}

ImageWriter::~ImageWriter() {
    pngStream_.reset();  // its thread writes to out_: stopped first
    if (!finished_) out_.abandon();
}

// Works out the output row's layout and the tables convert reads, from plan_. It runs in the
// constructor and again in finish when values had to be checked against the ramp, so a change here
// must hold for a second run under another plan.
void ImageWriter::planOutput() {
    const Kind kind = plan_.kind;
    const bool colour = kind == Kind::Colour || kind == Kind::Direct;
    // Indexed by the value of ImageFormat, so the order must be that of the enum.
    const char* names[] = {"Netpbm", "PBM", "PGM", "PPM", "PAM", "PNG"};
    const char* name = names[int(format_)];
    if (format_ == ImageFormat::Pbm && kind != Kind::Bitmap) cannotHold(out_, name, imageWords(plan_, bits_));
    if (format_ == ImageFormat::Pgm && colour) cannotHold(out_, name, imageWords(plan_, bits_));
    ImageFormat form = format_;
    if (form == ImageFormat::Netpbm)
        form = kind == Kind::Bitmap ? ImageFormat::Pbm : colour ? ImageFormat::Ppm : ImageFormat::Pgm;

    outBits_ = form == ImageFormat::Pbm ? 1 : 0;
    // convert takes an empty lut_ to mean a row operation or wide pixels, so a table from an
    // earlier plan must not stay.
    lut_.clear();
    // A PPM has three samples a pixel whatever the image, so gray and black-and-white repeat
    // theirs.
    channels_ = colour || form == ImageFormat::Ppm ? 3 : 1;
    maxval_ = kind == Kind::Bitmap ? (form == ImageFormat::Ppm ? 255 : 1) : plan_.maxval;
#ifdef JBIGTOOL_HAVE_PNG
    if (form == ImageFormat::Png) {
        png_ = pngLayoutFor(plan_, bits_);
        outBits_ = png_.rowBits;
        maxval_ = png_.maxval;
    }
#endif
    sampleBytes_ = maxval_ > 255 ? 2 : 1;

    const uint32_t white = whitestValue(plan_, bits_, palette_);
    if (outBits_ != 0) {
        outBytes_ = uint32_t((uint64_t(width_) * outBits_ + 7) / 8);
        if (kind == Kind::Bitmap) {
            // Black is 1 in PBM and 0 in a PNG.
            const bool darkZero = palette_.size() >= 8 ? isDarkEntry(paletteEntry(palette_, 1, 0)) : false;
            const bool darkOne = palette_.size() >= 8 ? isDarkEntry(paletteEntry(palette_, 1, 1)) : true;
            bool blackOne = form != ImageFormat::Png;
            // blackOne is the bit that means black in the output. Two entries alike make the image
            // one shade, so the row is filled: both dark gives One in a PBM and Zero in a PNG.
            // Otherwise bits are kept or turned over: a palette of white then black gives Copy for
            // PBM and Invert for PNG.
            if (darkZero == darkOne)
                bitOp_ = darkZero == blackOne ? RowOp::One : RowOp::Zero;
            else
                bitOp_ = darkOne == blackOne ? RowOp::Copy : RowOp::Invert;
        } else if (outBits_ == bits_) {
            bitOp_ = RowOp::Copy;
        } else {
            // Indices of 3, 5, 6 or 7 bits in whole bytes.
            lut_.resize(size_t(1) << bits_);
            // The table is the identity: a 5-bit 19 becomes the byte 19.
            for (uint32_t v = 0; v < lut_.size(); ++v) lut_[v] = uint8_t(v);
        }
    } else {
        outBytes_ = uint32_t(uint64_t(width_) * channels_ * sampleBytes_);
        if (bits_ <= 8) {
            // Every value's output bytes, looked up.
            const uint32_t per = channels_ * sampleBytes_;
            // Each value has per bytes, in order of value: 4-bit colour with three one-byte
            // samples takes 48 bytes, and value 5 is at bytes 15 to 17.
            lut_.assign((size_t(1) << bits_) * per, 0);
            for (uint32_t v = 0; v < (1u << bits_); ++v) {
                uint32_t rgb[3];
                const uint8_t* e = paletteEntry(palette_, bits_, v);
                switch (kind) {
                    case Kind::Bitmap: {
                        const bool black = palette_.size() >= 8 ? isDarkEntry(e) : v == 1;
                        rgb[0] = rgb[1] = rgb[2] = black ? 0 : maxval_;
                        // PBM black is 1; PAM BLACKANDWHITE and PGM/PPM say 0.
                        break;
                    }
                    case Kind::GrayValues: {
                        uint32_t g = v;
                        // Adding half the divisor rounds to the nearest: 3 of maxval 5, scaled to
                        // 255, is (765 + 2) / 5 = 153.
                        if (maxval_ != plan_.maxval) g = uint32_t((uint64_t(v) * maxval_ + plan_.maxval / 2) / plan_.maxval);
                        rgb[0] = rgb[1] = rgb[2] = g;
                        break;
                    }
                    case Kind::GrayLevels: rgb[0] = rgb[1] = rgb[2] = e[0]; break;
                    default:
                        rgb[0] = e[0];
                        rgb[1] = e[1];
                        rgb[2] = e[2];
                        break;
                }
                uint8_t* o = lut_.data() + size_t(v) * per;
                for (uint32_t c = 0; c < channels_; ++c) o = putNetpbmSample(o, rgb[c], sampleBytes_);
            }
        }
    }
    // The white row goes through convert like any other, so it gets the same layout, padding and
    // sense of black. This comes last because convert needs the fields and tables set above.
    std::vector<uint8_t> whitePacked(packedBytes_, 0);
    PackedRowWriter w(whitePacked.data(), bits_);
    for (uint32_t x = 0; x < width_; ++x) w.put(white);
    white_.resize(outBytes_);
    convert(whitePacked.data(), white_.data());
}

// out must have room for outBytes_ bytes. The branches go by outBits_, then lut_, then bits_;
// their order matters, since the last loop takes whatever is left.
void ImageWriter::convert(const uint8_t* packed, uint8_t* out) const {
    if (outBits_ != 0 && lut_.empty()) {
        switch (bitOp_) {
            case RowOp::Copy: std::memcpy(out, packed, outBytes_); break;
            case RowOp::Invert:
                std::memcpy(out, packed, outBytes_);
                invertRow(out, outBytes_);
                break;
            case RowOp::Zero: std::memset(out, 0, outBytes_); break;
            case RowOp::One: std::memset(out, 0xFF, outBytes_); break;
        }
        // Inverting or filling with 0xFF also sets the bits past the last pixel: a one-bit row of
        // 10 pixels has 6 of them in its second byte.
        clearPadding(out, width_, outBits_);
        return;
    }
    PackedRowReader in(packed, bits_);
    if (!lut_.empty()) {
        // Must equal the entry size planOutput built the table with: one byte for packed indices,
        // otherwise a pixel's samples.
        const uint32_t per = outBits_ != 0 ? 1 : channels_ * sampleBytes_;
        if (per == 1) {
            for (uint32_t x = 0; x < width_; ++x) out[x] = lut_[in.next()];
        } else {
            for (uint32_t x = 0; x < width_; ++x, out += per) std::memcpy(out, lut_.data() + size_t(in.next()) * per, per);
        }
        return;
    }
    if (bits_ == 24 || bits_ == 32) {
        for (uint32_t x = 0; x < width_; ++x) {
            uint32_t v = in.next();
            if (bits_ == 32) v >>= 8;  // red, green, blue, then a fourth byte left out
            *out++ = uint8_t(v >> 16);
            *out++ = uint8_t(v >> 8);
            *out++ = uint8_t(v);
        }
        return;
    }
    // 12 or 16 bits of gray.
    for (uint32_t x = 0; x < width_; ++x) {
        uint32_t v = in.next();
        // The top four bits are repeated at the bottom: 0xABC becomes 0xABCA and 0xFFF becomes
        // 0xFFFF. A shift alone would leave white at 0xFFF0.
        if (maxval_ != plan_.maxval) v = bits_ == 12 ? (v << 4 | v >> 8) : v;  // 12 bits to the full 16
        // Two bytes a sample, the high one first; with three channels the same gray goes out three
        // times.
        for (uint32_t c = 0; c < channels_; ++c) {
            *out++ = uint8_t(v >> 8);
            *out++ = uint8_t(v);
        }
    }
}

std::string ImageWriter::header(uint32_t height, size_t padTo) const {
    NetpbmHeader fields;
    const ImageFormat form = format_ == ImageFormat::Netpbm
                                 ? (plan_.kind == Kind::Bitmap ? ImageFormat::Pbm
                                    : channels_ == 3           ? ImageFormat::Ppm
                                                               : ImageFormat::Pgm)
                                 : format_;
    // The digit after P in the magic number, of the raw forms only, since convert makes binary
    // samples and not text.
    fields.kind = form == ImageFormat::Pam ? 7 : form == ImageFormat::Pbm ? 4 : channels_ == 3 ? 6 : 5;
    fields.width = width_;
    fields.height = height;
    fields.maxval = maxval_;
    fields.depth = channels_;
    fields.tupleType = plan_.kind == Kind::Bitmap ? "BLACKANDWHITE" : channels_ == 3 ? "RGB" : "GRAYSCALE";
    return netpbmHeaderText(fields, padTo);
}

// headerBytes_ is where the raster starts: writes in place and the truncation in finish count from
// it.
void ImageWriter::writeHeader(uint32_t height) {
    const std::string text = header(height);
    out_.write(text.data(), text.size());
    headerBytes_ = text.size();
    headerWritten_ = true;
}

// nextRow_ is the first row not yet handed on, to the buffer or the PNG stream. When a row skips
// ahead, the gap is filled with white first; a row behind it can only be mended where the output
// can seek.
void ImageWriter::putRow(uint32_t y, const uint8_t* packed) {
    if (y >= height_) return;
    // A row that comes twice counts once in rowsArrived_.
    if (!arrived_[y]) {
        arrived_[y] = 1;
        ++rowsArrived_;
    }
    if (hold_) {
        // Stored by row number, so rows may come in any order and a later copy replaces an earlier
        // one.
        std::memcpy(held_.data() + size_t(y) * packedBytes_, packed, packedBytes_);
        return;
    }
    if (streamPng_) {
        if (!pngStream_)
            pngStream_ = std::make_unique<PngStream>(out_, png_, width_, height_, bits_, palette_, outBytes_, resolution_);
        if (y < nextRow_) return;  // rows in order: none comes again
        // If row 3 follows row 0, rows 1 and 2 go out white, as the stream takes rows without
        // their numbers.
        for (; nextRow_ < y; ++nextRow_) pngStream_->put(white_.data());
        convert(packed, row_.data());
        pngStream_->put(row_.data());
        ++nextRow_;
        return;
    }
    if (!headerWritten_) writeHeader(height_);
    row_.resize(outBytes_);
    // Row y may still be waiting in buffer_. Without the flush, the old bytes would be written
    // after the new ones and cover them.
    if (y < nextRow_) {
        // A row again, or out of order: in place.
        flush();
        convert(packed, row_.data());
        out_.writeAt(headerBytes_ + uint64_t(y) * outBytes_, row_.data(), outBytes_);
        return;
    }
    while (nextRow_ < y) append(white_.data());
    convert(packed, row_.data());
    append(row_.data());
}

// bytes must be a converted row of outBytes_ bytes. nextRow_ counts it once it is buffered, before
// it reaches the output.
void ImageWriter::append(const uint8_t* bytes) {
    buffer_.insert(buffer_.end(), bytes, bytes + outBytes_);
    ++nextRow_;
    if (buffer_.size() >= STREAM_BUFFER) flush();
}

void ImageWriter::flush() {
    if (buffer_.empty()) return;
    out_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

// The final height is known here, so the header is right the first time and the output need not
// seek. Buffers are sized here because finish may have planned again and changed outBytes_.
void ImageWriter::writeHeld(uint32_t height) {
    writeHeader(height);
    buffer_.reserve(STREAM_BUFFER + outBytes_);
    row_.resize(outBytes_);
    for (uint32_t y = 0; y < height; ++y) {
        if (arrived_[y]) {
            convert(held_.data() + size_t(y) * packedBytes_, row_.data());
            append(row_.data());
        } else {
            append(white_.data());
        }
    }
    flush();
}

void ImageWriter::writePng(uint32_t height) {
#ifdef JBIGTOOL_HAVE_PNG
    // The callback below gives rows by number. Converted rows share row_, so a returned pointer
    // holds its row only until the next conversion.
    row_.resize(outBytes_);
    ::writePng(out_, png_, width_, height, bits_, palette_, outBytes_, [&](uint32_t y) {
        if (!arrived_[y]) return static_cast<const uint8_t*>(white_.data());
        convert(held_.data() + size_t(y) * packedBytes_, row_.data());
        return static_cast<const uint8_t*>(row_.data());
    }, resolution_);
#else
    (void)height;
#endif
}

void ImageWriter::finish(uint32_t height) {
    if (height > height_) height = height_;
    if (hold_) {
        if (plan_.checkAbove) {
            // One value above maxval turns the whole image into GrayLevels, whose samples come
            // from the palette. Rows that did not come, or lie past the final height, have no say.
            for (uint32_t y = 0; y < height && plan_.checkAbove; ++y)
                if (arrived_[y] && rowExceeds(held_.data() + size_t(y) * packedBytes_, width_, bits_, plan_.maxval))
                    plan_ = {Kind::GrayLevels, 255};
            plan_.checkAbove = false;
            // The layout, lut_ and white_ follow the plan, so they are made again before a held
            // row is converted. The held rows are still packed and suit either plan.
            planOutput();
        }
        if (format_ == ImageFormat::Png)
            writePng(height);
        else
            writeHeld(height);
    } else if (streamPng_) {
        // No row came, but the stream is still needed to write a wholly white image.
        if (!pngStream_)
            pngStream_ = std::make_unique<PngStream>(out_, png_, width_, height_, bits_, palette_, outBytes_, resolution_);
        // The header said the planned height: the rows that did not come are white.
        for (; nextRow_ < height_; ++nextRow_) pngStream_->put(white_.data());
        pngStream_->finish();
    } else {
        if (!headerWritten_) writeHeader(height_);
        while (nextRow_ < height) append(white_.data());
        flush();
        // The new header is asked for at the old length because the rows already start at
        // headerBytes_: going from 1000 rows to 999 loses a digit, and the raster must not move.
        if (height < height_) {
            // The image ended early: the header says so, and the file ends with its last row.
            const std::string now = header(height, size_t(headerBytes_));
            out_.writeAt(0, now.data(), now.size());
            // This also drops rows past the final height that were already written.
            out_.truncate(headerBytes_ + uint64_t(height) * outBytes_);
        }
    }
    out_.commit();
    // Set last, so that if a step above throws, the destructor abandons the output.
    finished_ = true;
}
