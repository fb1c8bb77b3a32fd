// Writing decoded images: PBM, PGM, PPM, PAM and (with libspng) PNG, a row at a time
// from the module's packed rows. Where the output can seek (a file), rows go out as
// they arrive and the header's height is mended at the end when the image ends early
// (a NEWLEN segment); to a pipe or a device, and for PNG, whose header comes first
// and cannot be mended, the packed rows are held and written at the end, unless they
// come in order at a height that stays, when they stream to a pipe as to a file (a
// PNG's on a thread of its own, its compression beside the decode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/images/image_convert.h"
#include "host/files/output_target.h"
#include "host/images/png_writer.h"

enum class ImageFormat { Netpbm, Pbm, Pgm, Ppm, Pam, Png };

// The format OUT's extension names (.png, .pbm, .pgm, .ppm, .pnm, .pam; anything else
// Netpbm, of the kind the image needs); *known tells whether the extension was one of them.
ImageFormat formatOfName(const std::string& name, bool* known = nullptr);
// "--format NAME"; false for an unknown name.
bool parseFormat(const std::string& text, ImageFormat& format);
// The file extension the format gets for an image of this plan ("pbm", "png", ...).
const char* extensionFor(ImageFormat format, const Plan& plan);

class ImageWriter {
public:
    // Plans the output for an image of width x height at `bits` per pixel with this
    // palette. Throws Failure (naming OUT) when the format cannot hold the image.
    // inOrder: each row comes once, in order, and the height stays, so that the rows
    // stream even to an output that cannot seek.
    ImageWriter(OutputTarget& out, ImageFormat format, uint32_t width, uint32_t height, uint32_t bits,
                const std::vector<uint8_t>& palette, bool inOrder = false);
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // What the output says of the pixels' size (PNG keeps it; Netpbm has no place for it).
    void setResolution(const Resolution& resolution) { resolution_ = resolution; }
    // Row y (packed, bits per pixel as planned); rows outside the image are ignored.
    void putRow(uint32_t y, const uint8_t* packed);
    // Ends the image at `height` rows (at most the planned height): rows that did not
    // come are written white; then the output is committed.
    void finish(uint32_t height);
    uint32_t rowsArrived() const { return rowsArrived_; }

private:
    void planOutput();
    void writeHeader(uint32_t height);
    std::string header(uint32_t height, size_t padTo = 0) const;
    void convert(const uint8_t* packed, uint8_t* out) const;
    void append(const uint8_t* bytes);
    void flush();
    void writeHeld(uint32_t height);
    void writePng(uint32_t height);

    OutputTarget& out_;
    ImageFormat format_;
    Plan plan_;
    uint32_t width_, height_, bits_;
    std::vector<uint8_t> palette_;
    uint32_t packedBytes_ = 0;
    uint32_t outBytes_ = 0;          // bytes of one output row
    uint32_t outBits_ = 0;           // PBM and PNG rows of packed pixels: bits per pixel; 0 for byte samples
    uint32_t channels_ = 1;
    uint32_t sampleBytes_ = 1;
    uint32_t maxval_ = 255;
    PngLayout png_;                  // PNG: its colour type and depth
    enum class RowOp { Copy, Invert, Zero, One } bitOp_ = RowOp::Copy;  // packed one-bit rows
    std::vector<uint8_t> lut_;       // up to 8 bits per pixel: the output bytes of each value
    std::vector<uint8_t> white_;     // a white output row
    bool hold_ = false;              // rows are held and written at the end
    std::vector<uint8_t> held_;      // held packed rows
    std::vector<uint8_t> arrived_;   // per row: it came
    uint32_t rowsArrived_ = 0;
    bool headerWritten_ = false;
    uint64_t headerBytes_ = 0;
    uint32_t nextRow_ = 0;           // streaming: the next row in the file
    std::vector<uint8_t> buffer_;    // streaming: bytes not yet written
    std::vector<uint8_t> row_;       // a converted row
    bool finished_ = false;
    Resolution resolution_;
    bool streamPng_ = false;
    std::unique_ptr<PngStream> pngStream_;  // a PNG whose rows come in order: written as they come
};
