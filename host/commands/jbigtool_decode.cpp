// jbigtool decode: the chosen layer through the codec, each row written out as it arrives.
#include <exception>
#include <memory>

#include "format/limits.h"
#include "host/images/image_writer.h"
#include "host/commands/jbigtool.h"

namespace {

// The most pixels a decode writes unless told otherwise: a page of 600 dpi on A0 has
// about 560 million; a file of a few bytes may declare 65535 x 65535 (4295 million),
// which is refused unless asked for, rather than written white into gigabytes.
constexpr uint32_t DEFAULT_MAX_PIXELS = 1000000000;

const char* const HELP =
    "usage: jbigtool decode FILE OUT [--size WxH | --layer N] [--passes N] [--format F] [--lossy]\n"
    "                              [--max-pixels N] [-q | -v]\n"
    "\n"
    "Decodes a JBIG file. The format follows OUT's extension: .pbm, .pgm, .ppm, .pnm\n"
    "(Netpbm of the kind the image needs: PBM for one bit per pixel, black where the\n"
    "palette says black; PGM for gray levels up to 16 bits; PPM for colour palettes and\n"
    "24 bits), .pam, or .png; any other name gets Netpbm. 32 bits per pixel are refused\n"
    "unless --lossy (red, green and blue kept, the fourth byte dropped). Through the\n"
    "library (unless --module) the toolkit's palette segment is skipped: 1 bit per\n"
    "pixel is 1 = black, more bits are gray values. Fax streams are read as they come\n"
    "(a height left to NEWLEN, or never told; more than 65535 rows).\n"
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
    const size_t dot = out.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0
                                 ? out.substr(0, dot)
                                 : out;
    return stem + ".layer" + std::to_string(layer) + "." + ext;
}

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

int runDecode(Tool& tool, const std::vector<std::string>& args) {
    Arguments a;
    if (!startCommand(tool, args, HELP, {"size", "layer", "passes", "format", "max-pixels"}, {"lossy"}, a))
        return EXIT_OK;
    wantPositional(a, {"FILE", "OUT"}, "decode wants FILE and OUT");
    if (a.has("size") && a.has("layer")) throw UsageError("give --size or --layer, not both");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));
    uint32_t layerWanted = 0;
    if (a.has("layer")) layerWanted = parseNumber("layer", a.options.at("layer"), 0, 255);
    int32_t passes = 0;
    if (a.has("passes")) {
        const std::string& text = a.options.at("passes");
        passes = text == "all" || text == "-1" ? -1 : int32_t(parseNumber("passes", text, 1, MAX_LAYERS, "1 to " + std::to_string(MAX_LAYERS) + " or all"));
    }
    uint32_t maxPixels = DEFAULT_MAX_PIXELS;
    if (a.has("max-pixels"))
        maxPixels = parseNumber("max-pixels", a.options.at("max-pixels"), 0, UINT32_MAX,
                                "a number of pixels from 0 (no limit) to 4294967295");
    const std::string& outName = a.positional[1];
    if (outName == "-" && passes != 0) throw UsageError("--passes writes several files: OUT cannot be '-'");
    ImageFormat format = formatOfName(outName == "-" ? "" : outName);
    if (a.has("format") && !parseFormat(a.options.at("format"), format))
        throw UsageError("--format: pbm, pgm, ppm, pnm, pam or png, not '" + a.options.at("format") + "'");

    JbigInput input;
    input.open(a.positional[0]);
    OutputTarget out;
    out.prepare(outName);
    refuseSameFile(input.identity(), out.identity(), input.name(), out.name());
    refuseTerminal(out.isStandardOutput(), "an image");

    JbigCodec& codec = tool.codec();
    JbigFacts facts;
    codec.examine(input, facts);
    // No output format holds a fourth byte of unknown meaning: say so rather than drop it.
    if (facts.bitsPerPixel == 32 && !a.has("lossy"))
        throw Failure(input.name() + ": 32 bits per pixel; the output keeps 24 of them (red, green, blue), "
                      "--lossy drops the fourth byte");
    uint32_t layer = uint32_t(facts.layers.size() - 1);
    if (a.has("layer")) {
        if (layerWanted >= facts.layers.size())
            throw UsageError(input.name() + " has layers 0 to " + std::to_string(facts.layers.size() - 1) +
                             ", not " + std::to_string(layerWanted));
        layer = layerWanted;
    } else if (a.has("size")) {
        layer = codec.fitting(facts, wanted, input.name());
    }
    const uint32_t width = facts.layers[layer].width, height = facts.layers[layer].height;

    // A pass for each layer up to the one delivered, and no more.
    if (passes > int32_t(layer) + 1)
        throw UsageError("--passes: 1 to " + std::to_string(layer + 1) + " for layer " + std::to_string(layer) +
                         " of " + input.name() + ", or all; not " + std::to_string(passes));
    const uint64_t pixels = uint64_t(width) * height;
    if (maxPixels != 0 && pixels > maxPixels)
        throw Failure(input.name() + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels (" + std::to_string(pixels) + "), more than a decode writes (" +
                      std::to_string(maxPixels) + "); --max-pixels " + std::to_string(pixels) +
                      " writes it; nothing written");

    const double start = secondsNow();
    std::unique_ptr<ImageWriter> writer;
    // A stream that never says its height: its rows are held, and written once they are all in.
    std::vector<uint8_t> held;
    const uint32_t rowBytes = uint32_t((uint64_t(width) * facts.bitsPerPixel + 7) / 8);
    Progress progress(tool, "decode " + input.name(), height);
    std::vector<PassImage> passImages;
    LoadJob job;
    job.layer = layer;
    job.width = width;
    job.height = height;
    job.passes = passes;
    job.passImages = &passImages;
    job.maxPixels = maxPixels;
    const bool inOrder = facts.rowsInOrder;
    std::vector<uint8_t> palette;
    job.row = [&](const uint8_t* row, uint32_t y, bool, const std::vector<uint8_t>& rowPalette) {
        if (!facts.heightKnown) {
            held.insert(held.end(), row, row + rowBytes);
            return;
        }
        if (!writer) {
            palette = rowPalette;
            writer = std::make_unique<ImageWriter>(out, format, width, height, facts.bitsPerPixel, palette, inOrder);
        }
        writer->putRow(y, row);
        progress.update(y);
    };
    LoadOutcome outcome = codec.load(input, facts, job);
    progress.end();
    if (!facts.heightKnown && outcome.arrived > 0) {
        writer = std::make_unique<ImageWriter>(out, format, width, outcome.lastRow, facts.bitsPerPixel, palette, true);
        for (uint32_t y = 0; y < outcome.lastRow; ++y) writer->putRow(y, held.data() + size_t(y) * rowBytes);
        std::vector<uint8_t>().swap(held);
    }

    for (PassImage& pass : passImages)
        if (pass.image.rowsArrived > 0) writePass(pass, outName, format);
    if (writer) {
        outcome.arrived = writer->rowsArrived();
        writer->finish(outcome.lastRow);
    }
    if (tool.verbosity == Verbosity::Verbose && writer)
        note(tool, input.name() + ": " + std::to_string(width) + " x " + std::to_string(outcome.lastRow) + ", " +
                       counted(facts.bitsPerPixel, "bit") + " per pixel, " + counted(input.size(), "byte") +
                       ", decoded in " + std::to_string(int(1000 * (secondsNow() - start))) + " ms");
    codec.judge([&](const std::string& line) { note(tool, line); }, input.name(), facts, outcome, true);
    return EXIT_OK;
}
