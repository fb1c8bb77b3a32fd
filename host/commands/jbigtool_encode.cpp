// jbigtool encode: an image read straight into a packed bitmap, saved through the codec.
#include <cstdio>

#include "format/geometry.h"
#include "format/limits.h"
#include "host/images/black_and_white.h"
#include "host/images/image_convert.h"
#include "host/images/image_reader.h"
#include "host/commands/jbigtool.h"

namespace {

const char* const HELP =
    "usage: jbigtool encode IN OUT [--layers N] [--size WxH] [--image N] [--lossy]\n"
    "                              [--keep-depth | --threshold N | --mono] [--fax]\n"
    "                              [--rows-per-stripe N] [--toolkit-form] [-q | -v]\n"
    "\n"
    "Encodes a PBM, PGM, PPM (raw or plain), PAM (BLACKANDWHITE, GRAYSCALE, RGB)"
#ifdef JBIGTOOL_HAVE_PNG
    " or PNG"
#endif
    "\nimage as a JBIG file: the standard stream (header, then stripe data), or with\n"
    "--module or --toolkit-form the toolkit's form. Black and white gives 1 bit per\n"
    "pixel, whatever form it comes in (8-bit RGB or gray holding only black and white,\n"
    "a palette of black and white), so it makes the same file as its PBM; gray the fewest of 1 to 8, 12 or 16\n"
    "bits that hold its maxval (12 and 16 bits scale the samples to the full range when\n"
    "maxval is not 4095 or 65535); colour 24 bits; a palette PNG keeps its indices and\n"
    "colours. What JBIG cannot hold (16-bit colour, alpha) is refused unless --lossy\n"
    "(colour to 8 bits a sample, alpha dropped).\n"
    "\n"
    "  --layers N   N resolution layers, each half the size of the next (default 1,\n"
    "               a single layer at full size); layer 0 must be at least 8 x 8\n"
    "  --size WxH   halve the image until it is about that size first (0 = not given)\n"
    "  --image N    the N-th image (from 1) of an input that holds several\n"
    "  --lossy      convert what JBIG cannot hold instead of refusing\n"
    "  --keep-depth keep the depth of a black-and-white image in gray or colour\n"
    "  --threshold N  make any image 1 bit per pixel: black where its gray level, on\n"
    "               the scale 0 to 255, is below N (colours by their luma)\n"
    "  --mono       the same as --threshold 128\n"
    "  --fax        the facsimile profile (T.85): one layer, black and white, stripes\n"
    "               of 128 rows; not with --layers\n"
    "  --rows-per-stripe N  rows of a stripe of the lowest layer (default: the\n"
    "               encoder's choice, 128 with --fax)\n"
    "  --toolkit-form  the toolkit's own file, its palette segment after the header,\n"
    "               written by the module (as with --module)\n"
    "  -q, -v       say nothing but errors; or also sizes, ratio and time\n"
    "\n"
    "An input of several images (a Netpbm stream) needs --image N, or an OUT with %d,\n"
    "which is replaced by the image's number as printf does: 'page-%d.jbg' gives\n"
    "page-1.jbg, ...; 'page-%02d.jbg' page-01.jbg, ... Bytes after the last image that\n"
    "start no image are named in a warning.\n"
    "IN '-' reads standard input, OUT '-' writes standard output. A file OUT is\n"
    "replaced only when the whole file has been written.\n";

// The most layers an image of this size can have: layer 0 at least 8 x 8.
uint32_t mostLayers(uint32_t width, uint32_t height) {
    uint32_t layers = 0;
    while (layers < 32 && ceilShift(width, layers) >= 8 && ceilShift(height, layers) >= 8) ++layers;
    return layers;
}

void checkSavable(const HostBitmap& bitmap, const std::string& name) {
    const uint32_t w = bitmap.width(), h = bitmap.height();
    if (w < 8 || h < 8)
        throw Failure(name + ": the image is " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels; JBIG needs at least 8 x 8");
    // The bytes of an interleaved row (a plane's row for each bit) keep to 16 bits.
    const uint64_t planeRow = bytesPerRow(w);
    if (planeRow * bitmap.bitsPerPixel > MAX_DIMENSION)
        throw Failure(name + ": a row of " + std::to_string(w) + " pixels of " + counted(bitmap.bitsPerPixel, "bit") +
                      " is too long; at " + counted(bitmap.bitsPerPixel, "bit") +
                      " per pixel a JBIG file holds at most " +
                      std::to_string(MAX_DIMENSION / bitmap.bitsPerPixel * 8) + " pixels a row");
}

// Where OUT holds the number of an image, as printf would write it: the first %d, or
// %Nd or %0Nd (N up to 99: at least N digits, padded with spaces or zeros).
struct NumberField {
    size_t at = 0, length = 0;
    uint32_t width = 0;
    bool zeros = false;
};
bool numberField(const std::string& pattern, NumberField& field) {
    for (size_t i = pattern.find('%'); i != std::string::npos; i = pattern.find('%', i + 1)) {
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        uint32_t width = 0;
        for (int digits = 0; digits < 2 && j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9'; ++digits)
            width = width * 10 + uint32_t(pattern[j++] - '0');
        if (j < pattern.size() && pattern[j] == 'd') {
            field = {i, j + 1 - i, width, zeros};
            return true;
        }
    }
    return false;
}

// OUT for image `index` (from 1): the number field replaced by the number.
std::string numbered(const std::string& pattern, uint32_t index) {
    NumberField field;
    if (!numberField(pattern, field)) return pattern;
    std::string number = std::to_string(index);
    if (number.size() < field.width) number.insert(0, field.width - number.size(), field.zeros ? '0' : ' ');
    return pattern.substr(0, field.at) + number + pattern.substr(field.at + field.length);
}

std::string hexBytes(const std::vector<uint8_t>& bytes, uint64_t total) {
    std::string text;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        text += (text.empty() ? "" : " ") + std::string(b);
    }
    return text + (total > bytes.size() ? " ..." : "");
}

struct Settings {
    uint32_t layers = 0;  // 0: one layer at full size
    bool layersGiven = false;
    Size wanted;
    bool sizeGiven = false;
    bool keepDepth = false;
    int32_t threshold = -1;  // 0..255: every image to one bit per pixel at it
    bool fax = false;
    uint32_t rowsPerStripe = 0;
};

// The depth the image is saved at: one bit for black and white unless kept, or at
// the threshold. The bits per pixel it was read at.
uint32_t settleDepth(HostBitmap& bitmap, const Settings& settings) {
    const uint32_t read = bitmap.bitsPerPixel;
    if (settings.threshold >= 0)
        applyThreshold(bitmap, uint32_t(settings.threshold));
    else if (!settings.keepDepth)
        reduceBlackAndWhite(bitmap);
    return read;
}

// The standard stream has no palette: one bit is 1 = black, more bits are gray values
// of maxval 2^P - 1. A one-bit image of black and white is put in that form; what a
// palette says beyond it is lost, and said.
void withoutPalette(const Tool& tool, HostBitmap& bitmap, const std::string& inName) {
    if (bitmap.bitsPerPixel == 1 && reduceBlackAndWhite(bitmap)) return;
    if (bitmap.bitsPerPixel > 8 || bitmap.palette.empty()) return;
    const Plan plan = planPixels(bitmap.bitsPerPixel, bitmap.palette);
    const uint32_t top = (1u << bitmap.bitsPerPixel) - 1;
    if (plan.kind == Kind::Colour || plan.kind == Kind::GrayLevels || bitmap.bitsPerPixel == 1)
        note(tool, inName + ": the palette's colours are not kept, only the pixels' indices (the standard "
                            "stream has no palette; --toolkit-form keeps it)");
    else if (plan.kind == Kind::GrayValues && plan.maxval < top)
        note(tool, inName + ": maxval " + std::to_string(plan.maxval) + " is not kept: the file reads back with maxval " +
                       std::to_string(top) + ", the same values (the standard stream has no palette; "
                       "--toolkit-form keeps it)");
}

void saveOne(Tool& tool, HostBitmap& bitmap, const Settings& settings, const std::string& inName,
             OutputTarget& out, double start) {
    const uint32_t readBits = settleDepth(bitmap, settings);
    checkSavable(bitmap, inName);
    if (!tool.usesModule()) withoutPalette(tool, bitmap, inName);
    if (settings.layersGiven && !settings.sizeGiven) {
        const uint32_t most = mostLayers(bitmap.width(), bitmap.height());
        if (settings.layers > most)
            throw UsageError("--layers: at most " + std::to_string(most) + " for a " + std::to_string(bitmap.width()) +
                             " x " + std::to_string(bitmap.height()) + " image, not " +
                             std::to_string(settings.layers));
    }
    Size wanted = settings.wanted;
    if (settings.layers != 0 && !settings.sizeGiven) wanted = {bitmap.width(), bitmap.height()};

    if (settings.fax && bitmap.bitsPerPixel != 1)
        throw Failure(inName + ": " + counted(bitmap.bitsPerPixel, "bit") +
                      " per pixel; --fax writes black and white (--mono or --threshold N make it so)");
    Progress progress(tool, "encode " + inName, bitmap.height());
    SaveJob job;
    job.layers = settings.layers;
    // The module reads a size whenever it is given layers; the library only when asked.
    if (tool.usesModule() || settings.sizeGiven) job.wanted = wanted;
    job.fax = settings.fax;
    job.rowsPerStripe = settings.rowsPerStripe;
    job.rowTaken = [&](uint32_t y) { progress.update(y); };
    const JbigCodec::Saved saved = tool.codec().save(bitmap, job, out);
    progress.end();
    const uint64_t bytes = saved.bytes;
    const Size written = saved.size;
    out.commit();
    if (tool.verbosity == Verbosity::Verbose) {
        const uint64_t packed = uint64_t(bitmap.rowBytes) * bitmap.height();
        const std::string depth =
            counted(bitmap.bitsPerPixel, "bit") + " per pixel" +
            (readBits != bitmap.bitsPerPixel ? " (read as " + std::to_string(readBits) + ")" : "");
        std::string size = std::to_string(written.width) + " x " + std::to_string(written.height);
        if (written.width != bitmap.width() || written.height != bitmap.height())
            size += " (from " + std::to_string(bitmap.width()) + " x " + std::to_string(bitmap.height()) + ")";
        char line[512];
        std::snprintf(line, sizeof line, "%s: %s, %s, %llu bytes packed, %llu bytes written (%.1f:1), %.0f ms",
                      out.name().c_str(), size.c_str(), depth.c_str(),
                      (unsigned long long)packed, (unsigned long long)bytes,
                      bytes ? double(packed) / double(bytes) : 0.0, 1000 * (secondsNow() - start));
        note(tool, line);
    }
}

}  // namespace

int runEncode(Tool& tool, const std::vector<std::string>& args) {
    Arguments a;
    if (!startCommand(tool, args, HELP, {"layers", "size", "image", "threshold", "rows-per-stripe"},
                      {"lossy", "keep-depth", "mono", "fax", "toolkit-form"}, a))
        return EXIT_OK;
    if (a.positional.size() != 2) throw UsageError("encode wants IN and OUT");
    Settings settings;
    if (a.has("layers")) {
        settings.layers = parseNumber("layers", a.options.at("layers"), 1, MAX_LAYERS);
        settings.layersGiven = true;
    }
    if (a.has("size")) {
        settings.wanted = parseSize("size", a.options.at("size"));
        settings.sizeGiven = true;
        if (settings.layers == 0) settings.layers = 1;  // the module reads the size only together with a layer count
    }
    uint32_t pick = 0;
    if (a.has("image")) pick = parseNumber("image", a.options.at("image"), 1, 1000000);
    const std::string& outPattern = a.positional[1];
    if (a.positional[0].empty()) throw UsageError("IN is empty");
    if (outPattern.empty()) throw UsageError("OUT is empty");
    NumberField field;
    const bool split = numberField(outPattern, field);
    if (split && pick) throw UsageError("give --image N or an OUT with %d, not both");
    if (split && outPattern == "-") throw UsageError("OUT with %d names files");
    settings.keepDepth = a.has("keep-depth");
    if (a.has("mono") && a.has("threshold")) throw UsageError("give --mono or --threshold N, not both");
    if (a.has("threshold")) settings.threshold = int32_t(parseNumber("threshold", a.options.at("threshold"), 0, 255));
    if (a.has("mono")) settings.threshold = int32_t(MONO_THRESHOLD);
    if (settings.keepDepth && settings.threshold >= 0)
        throw UsageError("--keep-depth keeps the depth that --" + std::string(a.has("mono") ? "mono" : "threshold") +
                         " makes one bit; give one of them");
    settings.fax = a.has("fax");
    if (settings.fax && a.has("layers")) throw UsageError("--fax writes a single layer: not with --layers");
    if (settings.fax && a.has("size")) throw UsageError("--fax writes the full size: not with --size");
    if (a.has("rows-per-stripe"))
        settings.rowsPerStripe = parseNumber("rows-per-stripe", a.options.at("rows-per-stripe"), 1, UINT32_MAX);
    if (a.has("toolkit-form")) {
        if (settings.fax) throw UsageError("--fax writes the standard stream: not with --toolkit-form");
        tool.wantModule();
    }
    if (tool.usesModule() && (settings.fax || settings.rowsPerStripe != 0))
        throw UsageError(std::string(settings.fax ? "--fax" : "--rows-per-stripe") +
                         " is the library's: not with --module or --toolkit-form");
    ReadOptions read;
    read.lossy = a.has("lossy");
    read.toOneBit = settings.threshold >= 0;

    ByteInput input;
    input.open(a.positional[0]);
    tool.codec();  // a module that cannot be loaded is said before any reading
    const double start = secondsNow();
    HostBitmap bitmap;
    uint32_t index = 0;
    if (pick > 1) {
        for (index = 1; index < pick; ++index)
            if (!skipImage(input))
                throw Failure(input.name() + ": holds " + counted(index - 1, "image") + ", not " +
                              std::to_string(pick));
    }
    for (;;) {
        // OUT is checked, and its file beside it made, before the image is read: a
        // folder that cannot be written is said at once, not after a long read.
        OutputTarget out;
        out.prepare(numbered(outPattern, index + 1));
        refuseSameFile(input.identity(), out.identity(), input.name(), out.name());
        refuseTerminal(out.isStandardOutput(), "a JBIG file");
        if (out.replacesFile()) out.open();
        if (!readImage(input, bitmap, read)) {
            if (index == 0) throw Failure(input.name() + ": empty; no image in it");
            if (pick)
                throw Failure(input.name() + ": holds " + counted(pick - 1, "image") + ", not " +
                              std::to_string(pick));
            break;
        }
        ++index;
        if (!split && !pick && moreImages(input)) {
            // Count them, to say how many there are.
            uint32_t count = index;
            while (skipImage(input)) ++count;
            throw Failure(input.name() + ": holds " + std::to_string(count) +
                          " images; give --image N for one, or an OUT with %d for one file each (page-%d.jbg)");
        }
        saveOne(tool, bitmap, settings, input.name(), out, start);
        if (!split) break;
    }
    if (!pick) {
        std::vector<uint8_t> first;
        const uint64_t trailing = skipTrailingBytes(input, first);
        if (trailing != 0)
            note(tool, input.name() + ": " + counted(trailing, "byte") + " after " +
                           (index == 1 ? "the image" : "image " + std::to_string(index)) +
                           (trailing == 1 ? " starts" : " start") + " no image (" +
                           hexBytes(first, trailing) + "), ignored");
    }
    return EXIT_OK;
}
