// What an input holds: recognised by its content, each JBIG stream examined by a codec
// of its own (the tool's for the first bare stream, as before there were others).
#include "host/commands/pictures.h"

#include "format/header.h"
#include "host/images/content.h"

namespace {

// Every byte's bits in the other order: a strip written lowest bit first.
std::vector<uint8_t> reversedBits(const uint8_t* bytes, size_t size) {
    // Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0xB0 becomes 0x0D. The order of the bytes
    // stays.
    std::vector<uint8_t> out(bytes, bytes + size);
    for (uint8_t& b : out) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
        b = r;
    }
    return out;
}

// Examines the part's stream; a file that is not JBIG at all is named for what it is.
void examine(PicturePart& part) {
    // The content is looked at only after the codec has refused the stream. When the first 16
    // bytes match a known kind, that name replaces the codec's message; otherwise the codec's own
    // Failure goes on unchanged.
    try {
        part.codec->examine(*part.input, part.facts);
    } catch (const Failure&) {
        const std::vector<uint8_t> head = part.input->head(16);
        if (const char* kind = contentKind(head.data(), head.size()))
            throw Failure(part.input->name() + ": " + kind + ", not a JBIG file");
        throw;
    }
}

// Makes a part that owns both its bytes and its codec. The plain pointers aim at heap objects held
// by the unique_ptrs, so they stay good when the part is moved into a vector. The stream is not
// examined yet; the caller does that.
PicturePart sliceOf(Tool& tool, const std::string& name, std::vector<uint8_t> bytes) {
    PicturePart part;
    part.ownInput = std::make_unique<JbigInput>();
    part.ownInput->openBytes(name, std::move(bytes));
    part.input = part.ownInput.get();
    part.ownCodec = tool.makeCodec();
    part.codec = part.ownCodec.get();
    part.name = name;
    return part;
}

// The first image uses the whole input and the tool's codec without a copy. Each later image gets
// a slice and a codec of its own, so its facts count bytes from the start of that slice.
void openBare(Tool& tool, InputPictures& in) {
    Picture first;
    first.kind = "image";
    first.name = in.input.name();
    PicturePart part;
    part.input = &in.input;
    part.codec = &tool.codec();
    part.name = in.input.name();
    examine(part);
    first.width = part.facts.width;
    first.height = part.facts.height;
    part.rows = part.facts.height;
    first.parts.push_back(std::move(part));
    in.pictures.push_back(std::move(first));
    // Images one after another: bytes after an image that make a JBIG stream of their own.
    uint64_t start = 0;
    for (;;) {
        // A reference into in.pictures: the push_back further down may move the elements, so it
        // must not be used after that.
        JbigFacts& last = in.pictures.back().parts[0].facts;
        // Nothing follows the image, or its length is not known and there is no place to go on
        // from.
        if (last.trailing.empty() || last.imageBytes == 0) break;
        const std::vector<uint8_t>& bytes = in.input.bytes();
        // An offset in the whole file, while imageBytes counts from the image's own start. With
        // images of 1000 and 600 bytes, at is 1000 in the first round; start then becomes 1000 and
        // at is 1600 in the second.
        const uint64_t at = start + last.imageBytes;
        // Too few bytes left for a header: they stay trailing bytes.
        if (bytes.size() - at < BIH_SIZE) break;
        const uint32_t number = uint32_t(in.pictures.size() + 1);
        const std::string name = in.input.name() + " image " + std::to_string(number);
        // Where it ends, from a look at the rest of the file; then the image alone.
        uint64_t size = bytes.size() - at;
        std::string after;  // the probe's words on what follows this image
        try {
            // The probe is given everything up to the end of the file, because only the codec can
            // tell where this image stops. It is dropped again at the end of the block; the
            // picture keeps a slice cut to size.
            PicturePart probe = sliceOf(tool, name, std::vector<uint8_t>(bytes.begin() + long(at), bytes.end()));
            probe.codec->examine(*probe.input, probe.facts);
            // When the probe gives no length, size stays at all the remaining bytes and the loop
            // ends after this image.
            if (probe.facts.imageBytes != 0) size = probe.facts.imageBytes;
            after = probe.facts.trailing;
        } catch (const Failure&) {
            break;  // not an image: the bytes stay trailing
        }
        Picture next;
        next.kind = "image";
        next.number = number;
        next.name = name;
        PicturePart slice = sliceOf(tool, name, std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + size)));
        // Outside the try above: a Failure here leaves openBare and fails the whole input, where
        // the probe's only ends the search.
        examine(slice);
        next.width = slice.facts.width;
        next.height = slice.facts.height;
        slice.rows = slice.facts.height;
        // The bytes after it are the next image, or this one's trailing bytes.
        if (size != bytes.size() - at) {
            // The slice stops where its image does, so its own examination could not see what
            // follows. The probe's findings are put back, as the next round reads both fields to
            // decide whether to go on.
            slice.facts.trailing = after;
            slice.facts.imageBytes = size;
        }
        // What trailed the previous image has turned out to be this one. It is cleared before the
        // push_back, while the reference still holds.
        last.trailing.clear();
        next.parts.push_back(std::move(slice));
        in.pictures.push_back(std::move(next));
        start = at;
        if (size == bytes.size() - at) break;
    }
    // Done last, since a file with a single image keeps its plain name.
    if (in.pictures.size() > 1) in.pictures[0].name = in.input.name() + " image 1";
    in.trailing = in.pictures.back().parts[0].facts.trailing;
}

// Whether each of the page's strips starts a stream of its own (the way this tool and
// most writers store several strips), rather than one stream cut into strips.
bool stripsAreStreams(const std::vector<uint8_t>& bytes, const TiffPage& page) {
    // A single strip that fails the test makes the answer false for the whole page, and the strips
    // are then joined into one stream.
    for (const TiffStrip& s : page.strips) {
        // The offset is checked first, so that the subtraction after it cannot wrap below zero.
        if (s.offset > bytes.size() || s.bytes > bytes.size() - s.offset || s.bytes < BIH_SIZE) return false;
        std::vector<uint8_t> head(bytes.begin() + long(s.offset), bytes.begin() + long(s.offset + BIH_SIZE));
        if (page.fillOrder == 2) head = reversedBits(head.data(), head.size());
        // A strip that merely continues a stream begins with coded data, which is unlikely to have
        // both a zero fill byte and the page's width in these places.
        if (head[BIH_FILL] != 0 || readBE32(head.data() + BIH_XD) != page.width) return false;
    }
    return true;
}

// Adds exactly one picture for the page, readable or not: what is wrong with it goes into refusal,
// so that the other pages can still be used. The picture keeps a pointer to the page, so
// in.tiffFile.pages must stay unchanged as long as the pictures are in use.
void openTiffPage(Tool& tool, InputPictures& in, const TiffPage& page) {
    const std::vector<uint8_t>& bytes = in.input.bytes();
    Picture picture;
    picture.kind = "page";
    picture.number = page.number;
    picture.name = in.input.name() + " page " + std::to_string(page.number);
    picture.width = page.width;
    picture.height = page.height;
    picture.page = &page;
    picture.resolution = page.resolution;
    picture.invert = page.photometric == TIFF_MIN_IS_BLACK;
    const std::string which = in.input.name() + ": page " + std::to_string(page.number);
    // The first reason that applies is the one reported.
    if (!page.isJbig() && page.compression != TIFF_NONE) {
        picture.refusal = which + " is " + tiffCompressionName(page.compression) + ", not JBIG";
    } else if (page.bitsPerSample != 1 || page.samplesPerPixel != 1) {
        picture.refusal = which + " has " + counted(page.samplesPerPixel, "sample") + " of " +
                          counted(page.bitsPerSample, "bit") + " a pixel, not black and white";
    } else if (page.photometric != TIFF_MIN_IS_WHITE && page.photometric != TIFF_MIN_IS_BLACK) {
        picture.refusal = which + " has photometric interpretation " + std::to_string(page.photometric) +
                          ", not black and white";
    }
    // A refused page or an uncompressed one has no parts. The latter's rows come straight from the
    // file through uncompressedRow.
    if (!picture.refusal.empty() || !page.isJbig()) {
        in.pictures.push_back(std::move(picture));
        return;
    }
    try {
        // A page of one strip needs no test: the strip is the stream either way.
        const bool each = page.strips.size() == 1 || stripsAreStreams(bytes, page);
        std::vector<uint8_t> joined;
        for (size_t k = 0; k < page.strips.size(); ++k) {
            const uint8_t* data = tiffStripBytes(bytes, page, k, in.input.name());
            std::vector<uint8_t> strip = page.fillOrder == 2 ? reversedBits(data, size_t(page.strips[k].bytes))
                                                             : std::vector<uint8_t>(data, data + page.strips[k].bytes);
            if (!each) {
                joined.insert(joined.end(), strip.begin(), strip.end());
                // Strips of a cut stream only gather here. At the last one the joined bytes take
                // the strip's place and go on as a single part covering the page.
                if (k + 1 < page.strips.size()) continue;
                strip.swap(joined);
            }
            const std::string name = picture.name + (each && page.strips.size() > 1 ? " strip " + std::to_string(k + 1) : "");
            PicturePart part = sliceOf(tool, name, std::move(strip));
            examine(part);
            // With 64 rows a strip, the strip at k = 2 starts at row 128.
            part.firstRow = each ? uint32_t(k) * page.rowsPerStrip : 0;
            part.rows = each ? page.stripRows(k) : page.height;
            // Rows are later copied into a bitmap laid out for the page's width at 1 bit, so a
            // stream of another shape cannot be used.
            if (part.facts.width != page.width || part.facts.bitsPerPixel != 1)
                throw Failure(name + ": its JBIG stream is " + std::to_string(part.facts.width) + " pixels wide at " +
                              counted(part.facts.bitsPerPixel, "bit") + " a pixel; the page is " +
                              std::to_string(page.width) + " wide at 1 bit");
            picture.parts.push_back(std::move(part));
        }
    } catch (const Failure& e) {
        // One bad strip refuses the page: the parts already examined are dropped, so that no half
        // page is left.
        picture.parts.clear();
        picture.refusal = e.what();
    }
    in.pictures.push_back(std::move(picture));
}

}  // namespace

void openInput(InputPictures& in, const std::string& argument) { in.input.open(argument); }

// Must follow openInput. readTiff's result is stored before the loop because each picture points
// into it.
void examinePictures(Tool& tool, InputPictures& in) {
    const std::vector<uint8_t> head = in.input.head(8);
    in.tiff = looksLikeTiff(head.data(), head.size());
    if (!in.tiff) {
        openBare(tool, in);
        return;
    }
    in.tiffFile = readTiff(in.input.bytes(), in.input.name());
    for (const TiffPage& page : in.tiffFile.pages) openTiffPage(tool, in, page);
}

// A page 20 pixels wide has rows of 3 bytes. With 64 rows a strip, row 70 is row 6 of strip 1 and
// starts 18 bytes into it.
void uncompressedRow(const InputPictures& in, const Picture& picture, uint32_t y, uint8_t* row) {
    const TiffPage& page = *picture.page;
    const size_t rowBytes = (size_t(page.width) + 7) / 8;
    const size_t strip = y / page.rowsPerStrip;
    const uint64_t at = uint64_t(y % page.rowsPerStrip) * rowBytes;
    const TiffStrip& s = page.strips[strip];
    const std::vector<uint8_t>& bytes = in.input.bytes();
    for (size_t i = 0; i < rowBytes; ++i) {
        const uint64_t from = s.offset + at + i;
        // Past the end of the strip or of the file. The 0 is written without the inversion, so it
        // means white for both photometric kinds.
        if (at + i >= s.bytes || from >= bytes.size()) {
            row[i] = 0;  // a short strip: white
            continue;
        }
        uint8_t b = bytes[size_t(from)];
        if (page.fillOrder == 2) b = reversedBits(&b, 1)[0];
        row[i] = picture.invert ? uint8_t(~b) : b;
    }
    // Clears the padding, which the inversion would have turned black. At width 20 the last byte
    // holds 4 pixels, and the mask is 0xF0.
    if (page.width % 8 != 0) row[rowBytes - 1] &= uint8_t(0xFF << (8 - page.width % 8));
}

// Refusals and sizes are settled before any decoding, as the bitmap must have its full height
// before the first row arrives.
void loadPicture(Tool& tool, const InputPictures& in, Picture& picture, HostBitmap& bitmap) {
    if (!picture.refusal.empty()) throw Failure(picture.refusal);
    const bool bilevel = picture.page != nullptr;
    const uint32_t bits = bilevel ? 1 : picture.parts[0].facts.bitsPerPixel;
    if (!picture.parts.empty() && !picture.parts[0].facts.heightKnown)
        throw Failure(picture.name + ": its height is not known before its end; decode it to a file first");
    if (!bitmap.reset(picture.width, picture.height, bits))
        throw Failure(picture.name + ": " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                      " pixels do not fit in memory");
    bitmap.resolution = picture.resolution;
    if (bilevel) bitmap.palette.assign(WHITE_BLACK, WHITE_BLACK + 8);
    if (picture.uncompressed()) {
        for (uint32_t y = 0; y < picture.height; ++y) uncompressedRow(in, picture, y, bitmap.row(y));
        return;
    }
    for (PicturePart& part : picture.parts) {
        LoadJob job;
        // The last layer is the one at full size.
        job.layer = uint32_t(part.facts.layers.size() - 1);
        job.width = part.facts.width;
        job.height = part.facts.height;
        job.row = [&](const uint8_t* row, uint32_t y, bool, const std::vector<uint8_t>& palette) {
            // Drops rows beyond the part's share, so that a strip whose stream is taller than the
            // strip cannot write over the next one or past the bitmap.
            if (y >= part.rows || part.firstRow + y >= bitmap.height()) return;
            uint8_t* to = bitmap.row(part.firstRow + y);
            for (uint32_t i = 0; i < bitmap.rowBytes; ++i) to[i] = picture.invert ? uint8_t(~row[i]) : row[i];
            if (picture.invert && bitmap.width() % 8 != 0)
                to[bitmap.rowBytes - 1] &= uint8_t(0xFF << (8 - bitmap.width() % 8));
            // A bare stream's palette is taken once, from the first row that brings one; a TIFF
            // page already has its black and white.
            if (!bilevel && bitmap.palette.empty()) bitmap.palette = palette;
        };
        const LoadOutcome outcome = part.codec->load(*part.input, part.facts, job);
        // Judged after each part, so a strip that fails stops the load before the later ones are
        // decoded.
        part.codec->judge([&](const std::string& line) { note(tool, line); }, part.name, part.facts, outcome, false);
    }
}
