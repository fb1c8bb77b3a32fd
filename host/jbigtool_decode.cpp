// jbigtool decode: fltLoad of the chosen layer, each row written out as it arrives.
#include <cstdio>
#include <exception>
#include <memory>

#include "host/image_writer.h"
#include "host/jbigtool.h"

namespace {

// The most pixels a decode writes unless told otherwise: a page of 600 dpi on A0 has
// about 560 million; a file of a few bytes may declare 65535 x 65535 (4295 million),
// which is refused unless asked for, rather than written white into gigabytes.
constexpr uint32_t DEFAULT_MAX_PIXELS = 1000000000;

// The limit of 1000000000 is spelled out in this text, so it has to change together with
// DEFAULT_MAX_PIXELS.
const char* const HELP =
    "usage: jbigtool decode FILE OUT [--size WxH | --layer N] [--passes N] [--format F] [--lossy]\n"
    "                              [--max-pixels N] [-q | -v]\n"
    "\n"
    "Decodes a JBIG file. The format follows OUT's extension: .pbm, .pgm, .ppm, .pnm\n"
    "(Netpbm of the kind the image needs: PBM for one bit per pixel, black where the\n"
    "palette says black; PGM for gray levels up to 16 bits; PPM for colour palettes and\n"
    "24 bits), .pam, or .png; any other name gets Netpbm. 32 bits per pixel are refused\n"
    "unless --lossy (red, green and blue kept, the fourth byte dropped).\n"
    "\n"
    "  --size WxH   load the layer that fits a picture of about that size (0 = not given)\n"
    "  --layer N    load layer N (0 is the smallest; 'jbigtool info' lists them)\n"
    "  --passes N   ask for N display passes: N - 1 lower layers first, each written\n"
    "               next to OUT as NAME.layerK.EXT ('all' = every lower layer); N is\n"
    "               1 to the number of layers up to the one loaded\n"
    "  --format F   pbm, pgm, ppm, pnm, pam or png, whatever OUT's name\n"
    "  --lossy      write 32 bits per pixel as 24, dropping the fourth byte\n"
    "  --max-pixels N  write a picture of at most N pixels (default 1000000000, a\n"
    "               thousand megapixels; 0 = no limit); a larger one is refused\n"
    "               before anything is written\n"
    "  -q, -v       say nothing but errors; or also sizes and time\n"
    "\n"
    "FILE '-' reads standard input, OUT '-' writes standard output (not with --passes).\n"
    "Nothing is written when no row of the image arrived. A file that is cut or ends\n"
    "with ABORT gives the rows that arrived, the rest white, and exit status 1; bytes\n"
    "after a complete image are named in a warning, and the exit status stays 0.\n";

// "dir/page.pbm" with layer 1 and extension "pgm" gives "dir/page.layer1.pgm".
std::string passName(const std::string& out, uint32_t layer, const char* ext) {
    const size_t slash = out.rfind('/');
    // A dot counts as the start of an extension only after the last slash: "out.d/page" keeps its
    // whole name and gives "out.d/page.layer1.pbm".
    const size_t dot = out.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0
                                 ? out.substr(0, dot)
                                 : out;
    return stem + ".layer" + std::to_string(layer) + "." + ext;
}

// Writes one lower layer to its own file. The extension comes from this layer's depth and palette,
// so it can differ from OUT's. Rows that never arrived are skipped, yet finish is told the full
// height.
void writePass(const PassImage& pass, const std::string& out, ImageFormat format) {
    OutputTarget target;
    target.prepare(passName(out, pass.layer, extensionFor(format, planPixels(pass.image.bitsPerPixel, pass.image.palette))));
    ImageWriter writer(target, format, pass.image.width(), pass.image.height(), pass.image.bitsPerPixel,
                       pass.image.palette);
    for (uint32_t y = 0; y < pass.image.height(); ++y)
        if (pass.image.rowArrived[y]) writer.putRow(y, pass.image.row(y));
    writer.finish(pass.image.height());
}

}  // namespace

// Checks run from cheap to costly: the command line, then the files, then what the module says of
// the picture. The writer is created only once all of them have passed and a first row has come.
int runDecode(Tool& tool, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(args, {"size", "layer", "passes", "format", "max-pixels"}, {"lossy"});
    if (a.help) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    tool.take(a);
    if (a.positional.size() != 2) throw UsageError("decode wants FILE and OUT");
    if (a.positional[0].empty()) throw UsageError("FILE is empty");
    if (a.positional[1].empty()) throw UsageError("OUT is empty");
    if (a.has("size") && a.has("layer")) throw UsageError("give --size or --layer, not both");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));
    uint32_t layerWanted = 0;
    // 255 is only the outer bound; the number is compared with the file's real layers after
    // examine has listed them.
    if (a.has("layer")) layerWanted = parseNumber("layer", a.options.at("layer"), 0, 255);
    int32_t passes = 0;
    if (a.has("passes")) {
        const std::string& text = a.options.at("passes");
        // -1 stands for every lower layer and 0, the initial value, for no passes asked. Being
        // negative, -1 also slips past the upper-bound test against the layer further down.
        passes = text == "all" || text == "-1" ? -1 : int32_t(parseNumber("passes", text, 1, 256, "1 to 256 or all"));
    }
    uint32_t maxPixels = DEFAULT_MAX_PIXELS;
    if (a.has("max-pixels"))
        maxPixels = parseNumber("max-pixels", a.options.at("max-pixels"), 0, UINT32_MAX,
                                "a number of pixels from 0 (no limit) to 4294967295");
    const std::string& outName = a.positional[1];
    if (outName == "-" && passes != 0) throw UsageError("--passes writes several files: OUT cannot be '-'");
    // Standard output has no extension to go by, so the format is chosen as for an empty name;
    // --format then overrides either choice.
    ImageFormat format = formatOfName(outName == "-" ? "" : outName);
    if (a.has("format") && !parseFormat(a.options.at("format"), format))
        throw UsageError("--format: pbm, pgm, ppm, pnm, pam or png, not '" + a.options.at("format") + "'");

    JbigInput input;
    input.open(a.positional[0]);
    OutputTarget out;
    out.prepare(outName);
    // Needs both the opened input and the prepared output, and must precede the first write, which
    // could otherwise destroy the input being read.
    refuseSameFile(input.identity(), out.identity(), input.name(), out.name());
    refuseTerminal(out.isStandardOutput(), "an image");

    FilterModule& module = tool.module();
    Offer offer;
    examine(module, input, offer);
    // No output format holds a fourth byte of unknown meaning: say so rather than drop it.
    if (offer.bitsPerPixel == 32 && !a.has("lossy"))
        throw Failure(input.name() + ": 32 bits per pixel; the output keeps 24 of them (red, green, blue), "
                      "--lossy drops the fourth byte");
    uint32_t width = offer.width, height = offer.height;
    // Layers are listed smallest first, so the last index is the full picture, the default when
    // neither --layer nor --size is given.
    uint32_t layer = uint32_t(offer.layers.size() - 1);
    if (a.has("layer")) {
        if (layerWanted >= offer.layers.size())
            throw UsageError(input.name() + " has layers 0 to " + std::to_string(offer.layers.size() - 1) +
                             ", not " + std::to_string(layerWanted));
        layer = layerWanted;
        width = offer.layers[layerWanted].width;
        height = offer.layers[layerWanted].height;
    } else if (a.has("size")) {
        // The module answers with a size, not a layer number, so the number is looked up by size.
        // The loop runs upwards without stopping, so the highest of several equal sizes wins; it
        // is needed for the --passes bound and for layerBelowTop.
        const ImageInfo fit = fitting(module, offer, wanted, input.name());
        width = fit.width;
        height = fit.height;
        for (uint32_t d = 0; d < offer.layers.size(); ++d)
            if (offer.layers[d].width == width && offer.layers[d].height == height) layer = d;
    }

    // A pass for each layer up to the one delivered, and no more.
    if (passes > int32_t(layer) + 1)
        throw UsageError("--passes: 1 to " + std::to_string(layer + 1) + " for layer " + std::to_string(layer) +
                         " of " + input.name() + ", or all; not " + std::to_string(passes));
    // Multiplied in 64 bits so that large dimensions cannot wrap below the limit. For example,
    // 40000 x 30000 is 1200000000 pixels, which the default limit refuses.
    const uint64_t pixels = uint64_t(width) * height;
    if (maxPixels != 0 && pixels > maxPixels)
        throw Failure(input.name() + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels (" + std::to_string(pixels) + "), more than a decode writes (" +
                      std::to_string(maxPixels) + "); --max-pixels " + std::to_string(pixels) +
                      " writes it; nothing written");

    const double start = secondsNow();
    // The bitmap's size is what carries the chosen layer to requestLoad, since the options hold
    // only the list of all layers.
    HostBitmap bitmap;
    if (!bitmap.reset(width, height, offer.bitsPerPixel, false))
        throw Failure(input.name() + ": " + counted(offer.bitsPerPixel, "bit") + " per pixel cannot be loaded");
    std::unique_ptr<ImageWriter> writer;
    std::exception_ptr failed;  // thrown in the row callback; never through the module
    LoadOutcome outcome;
    outcome.width = width;
    outcome.height = height;
    outcome.lastRow = height;  // the height, or the row after the one the module marks last
    // With three layers, loading layer 1 gives 2 < 3 and so true; loading layer 2, the top, gives
    // false.
    outcome.layerBelowTop = layer + 1 < offer.layers.size();
    Progress progress(tool, "decode " + input.name(), height);
    std::vector<PassImage> passImages;
    LoadOptions options;
    options.requestedPasses = passes;
    options.layers = &offer.layers;
    options.passes = passes != 0 ? &passImages : nullptr;
    options.finalRow = [&](const uint8_t* row, uint32_t y, uint32_t flags, HostBitmap& bm) {
        // The callback returns nothing and so cannot stop the load. After the first error the
        // remaining rows are dropped, and the first exception is the one kept.
        if (failed) return;
        try {
            // Created on the first row because the palette is taken from the bitmap during the
            // load. With no row there is no writer, and OUT gets no image.
            if (!writer) writer = std::make_unique<ImageWriter>(out, format, width, height, bm.bitsPerPixel,
                                                                paletteDuringLoad(bm));
            writer->putRow(y, row);
            // Rows count from 0, so a bottom mark on row 79 of a picture declared 100 high makes
            // the height 80.
            if ((flags & FLT_ROW_BOTTOM) && y < height) outcome.lastRow = y + 1;
            progress.update(y);
        } catch (...) {
            failed = std::current_exception();
        }
    };
    outcome.result = requestLoad(module, input.path(), bitmap, options);
    // Erases the progress line before any error or note is printed over it.
    progress.end();
    // Comes before the passes are written, so an error while writing OUT leaves no layer files
    // behind.
    if (failed) std::rethrow_exception(failed);

    // Passes are written after the load has returned, and a layer of which no row came gets no
    // file.
    for (PassImage& pass : passImages)
        if (pass.image.rowsArrived > 0) writePass(pass, outName, format);
    if (writer) {
        outcome.arrived = writer->rowsArrived();
        // Takes the height the module marked, which may be less than the one declared.
        writer->finish(outcome.lastRow);
    }
    if (tool.verbosity == Verbosity::Verbose && writer)
        note(tool, input.name() + ": " + std::to_string(width) + " x " + std::to_string(outcome.lastRow) + ", " +
                       counted(offer.bitsPerPixel, "bit") + " per pixel, " + counted(input.size(), "byte") +
                       ", decoded in " + std::to_string(int(1000 * (secondsNow() - start))) + " ms");
    // Judged last, with the output already finished: a cut file's rows stay in OUT even though
    // this throws and the exit status reports failure.
    judgeLoad(tool, input.name(), offer, outcome, true);
    return EXIT_OK;
}
