// jbigtool decode: the chosen layer through the codec, each row written out as it
// arrives; every image of a file of several, and every page of a TIFF file.
#include <cstdio>
#include <memory>

#include "format/limits.h"
#include "host/commands/jbigtool.h"
#include "host/commands/pictures.h"
#include "host/images/image_writer.h"

namespace {

// The most pixels a decode writes unless told otherwise is the library's one default
// for every face (format/limits.h); a file of a few bytes may declare 65535 x 65535
// (4295 million), which is refused unless asked for, rather than written white into
// gigabytes.

const char* const HELP =
    "usage: jbigtool decode FILE OUT [--size WxH | --layer N] [--passes N] [--format F] [--lossy]\n"
    "                              [--page N | --image N] [--dpi N] [--max-pixels N] [--threads N]\n"
    "                              [-q | -v]\n"
    "\n"
    "Decodes a JBIG file, or the JBIG pages of a TIFF file (compression 34661 or 9;\n"
    "uncompressed bi-level pages too). The format follows OUT's extension: .pbm, .pgm,\n"
    ".ppm, .pnm (Netpbm of the kind the image needs: PBM for one bit per pixel, black\n"
    "where the palette says black; PGM for gray levels up to 16 bits; PPM for colour\n"
    "palettes and 24 bits), .pam, or .png; a name without an extension gets Netpbm, any\n"
    "other extension is refused (or --format F). 32 bits per pixel are refused unless\n"
    "--lossy (red, green and blue kept, the fourth byte dropped). Through the library\n"
    "(unless --module) the toolkit's palette segment is skipped: 1 bit per pixel is\n"
    "1 = black, more bits are gray values. Fax streams are read as they come (a height\n"
    "left to NEWLEN, or never told; more than 65535 rows).\n"
    "\n"
    "A file of several JBIG images one after another, and a TIFF file of several pages,\n"
    "give one OUT each when OUT holds %d (or %0Nd), replaced by the number from 1:\n"
    "'page-%d.png' gives page-1.png, ...; --page N (or --image N) writes only that one;\n"
    "an OUT without %d gets the first, and the tool says how many more there are.\n"
    "A TIFF page's resolution goes into a PNG (pHYs); --dpi N sets it instead.\n"
    "\n"
    "  --size WxH   load the layer that fits a picture of about that size (0 = not given)\n"
    "  --layer N    load layer N (0 is the smallest; 'jbigtool info' lists them)\n"
    "  --passes N   ask for N display passes: N - 1 lower layers first, each written\n"
    "               next to OUT as NAME.layerK.EXT ('all' = every lower layer); N is\n"
    "               1 to the number of layers up to the one loaded\n"
    "  --format F   pbm, pgm, ppm, pnm, pam or png, whatever OUT's name\n"
    "  --page N, --image N  only page (image) N, from 1\n"
    "  --dpi N      the resolution a PNG says, N dots per inch both ways\n"
    "  --lossy      write 32 bits per pixel as 24, dropping the fourth byte\n"
    "  --max-pixels N  write a picture of at most N pixels (default 268435456, the\n"
    "               library's: 2^28; 0 = no limit); a larger one is refused\n"
    "               before anything is written\n"
    "  --threads N  decode a gray picture's bit planes on N threads (default 0: as\n"
    "               many as the machine has cores; 1: none); the library's path only\n"
    "  -q, -v       say nothing but errors; or also sizes and time\n"
    "\n"
    "FILE '-' reads standard input, OUT '-' writes standard output (not with --passes).\n"
    "Nothing is written when no row of the image arrived. A file that is cut or ends\n"
    "with ABORT gives the rows that arrived, the rest white, and exit status 1; bytes\n"
    "after a complete image are named in a warning, and the exit status stays 0.\n";

// Options of one decode, filled in by runDecode and then read unchanged for each picture written.
// Zero has a meaning in several fields: passes 0 is no --passes at all (-1 is "all"), maxPixels 0
// lifts the limit, threads 0 leaves the number to the machine. Layer 0 is a real choice, the
// smallest layer, so layerWanted cannot double as "not given" and needs its own flag.
struct DecodeSettings {
    bool sizeGiven = false, layerGiven = false;
    Size wanted;
    uint32_t layerWanted = 0;
    int32_t passes = 0;
    uint32_t maxPixels = DEFAULT_MAX_PIXELS;
    uint32_t threads = 0;
    ImageFormat format = ImageFormat::Netpbm;
    bool lossy = false;
    bool dpiGiven = false;
    Resolution dpi;
};

// "dir/page.pbm" with layer 1 and extension "pgm" gives "dir/page.layer1.pgm".
std::string passName(const std::string& out, uint32_t layer, const char* ext) {
    const size_t slash = out.rfind('/');
    const size_t dot = out.rfind('.');
    // The last dot starts an extension only when it comes after the last slash and is not the
    // first character. In "dir.d/page" the dot belongs to the directory, so the whole string is
    // the stem and layer 1 gives "dir.d/page.layer1.pgm"; ".pbm" stays whole too, as its stem
    // would otherwise be empty.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0
                                 ? out.substr(0, dot)
                                 : out;
    return stem + ".layer" + std::to_string(layer) + "." + ext;
}

// Writes one lower layer to a file of its own beside OUT. The extension is worked out from the
// pass's own bit depth and palette, so it need not be the one OUT has. The caller hands over only
// passes in which at least one row arrived.
void writePass(const PassImage& pass, const std::string& out, ImageFormat format) {
    OutputTarget target;
    target.prepare(passName(out, pass.layer, extensionFor(format, planPixels(pass.image.bitsPerPixel, pass.image.palette))));
    ImageWriter writer(target, format, pass.image.width(), pass.image.height(), pass.image.bitsPerPixel,
                       pass.image.palette);
    // Rows that never arrived are skipped, not copied from the bitmap. The writer is still told
    // the full height at the end, so the file keeps the size of its layer.
    for (uint32_t y = 0; y < pass.image.height(); ++y)
        if (pass.image.rowArrived[y]) writer.putRow(y, pass.image.row(y));
    writer.finish(pass.image.height());
}

void refuseTooLarge(const std::string& name, uint32_t width, uint32_t height, uint32_t maxPixels) {
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip under every limit.
    // A picture of exactly maxPixels still passes, and the number the message suggests for
    // --max-pixels is therefore just enough.
    const uint64_t pixels = uint64_t(width) * height;
    if (maxPixels != 0 && pixels > maxPixels)
        throw Failure(name + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels (" + std::to_string(pixels) + "), more than a decode writes (" +
                      std::to_string(maxPixels) + "); --max-pixels " + std::to_string(pixels) +
                      " writes it; nothing written");
}

// Swaps black and white in a packed row of one bit per pixel, leftmost pixel in the top bit. The
// result goes to a separate buffer, so the source row stays as it was.
void invertRow(const uint8_t* row, uint32_t width, std::vector<uint8_t>& out) {
    out.resize((size_t(width) + 7) / 8);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(~row[i]);
    // Flipping also sets the unused bits of the last byte, so they are cleared again. For width 10
    // the row has 2 bytes and the mask is 0xFF << 6, cut to 0xC0: the two real pixels stay. Width
    // 0 skips this, since out is empty then and has no last byte.
    if (width % 8 != 0) out.back() &= uint8_t(0xFF << (8 - width % 8));
}

// A picture of one JBIG stream: any layer, passes, a height left to NEWLEN.
void decodeStream(Tool& tool, const Picture& picture, PicturePart& part, OutputTarget& out,
                  const std::string& outName, const DecodeSettings& s) {
    JbigCodec& codec = *part.codec;
    JbigFacts& facts = part.facts;
    const std::string& name = part.input->name();
    // No output format holds a fourth byte of unknown meaning: say so rather than drop it.
    if (facts.bitsPerPixel == 32 && !s.lossy)
        throw Failure(name + ": 32 bits per pixel; the output keeps 24 of them (red, green, blue), "
                      "--lossy drops the fourth byte");
    // Layers are numbered from the smallest, so the last one is the full size and the default. The
    // list must hold at least one layer, or the subtraction would wrap. --layer is checked against
    // the list before it is used as an index, while --size leaves the choice to the codec.
    uint32_t layer = uint32_t(facts.layers.size() - 1);
    if (s.layerGiven) {
        if (s.layerWanted >= facts.layers.size())
            throw UsageError(name + " has layers 0 to " + std::to_string(facts.layers.size() - 1) + ", not " +
                             std::to_string(s.layerWanted));
        layer = s.layerWanted;
    } else if (s.sizeGiven) {
        layer = codec.fitting(facts, s.wanted, name);
    }
    const uint32_t width = facts.layers[layer].width, height = facts.layers[layer].height;

    // A pass for each layer up to the one delivered, and no more.
    if (s.passes > int32_t(layer) + 1)
        throw UsageError("--passes: 1 to " + std::to_string(layer + 1) + " for layer " + std::to_string(layer) +
                         " of " + name + ", or all; not " + std::to_string(s.passes));
    // The limit is applied to the chosen layer, not to the full size, so a small layer of a huge
    // picture can still be written. No ImageWriter exists yet at this point, which lets the
    // refusal say that nothing was written.
    refuseTooLarge(name, width, height, s.maxPixels);

    const double start = secondsNow();
    std::unique_ptr<ImageWriter> writer;
    // A stream that never says its height: its rows are held, and written once they are all in.
    std::vector<uint8_t> held;
    // Bytes in one packed row, rounded up: 10 pixels of 1 bit take 17 / 8 = 2 bytes, 10 pixels of
    // 24 bits take 247 / 8 = 30. The product is formed in 64 bits because width times depth can
    // exceed 32.
    const uint32_t rowBytes = uint32_t((uint64_t(width) * facts.bitsPerPixel + 7) / 8);
    Progress progress(tool, "decode " + name, height);
    std::vector<PassImage> passImages;
    LoadJob job;
    job.layer = layer;
    job.width = width;
    job.height = height;
    // May be -1 for "all", which the signed comparison above lets through. For layer 2 the highest
    // count accepted is 3: two lower layers and layer 2 itself.
    job.passes = s.passes;
    job.passImages = &passImages;
    job.maxPixels = s.maxPixels;
    job.threads = s.threads;
    const bool inOrder = facts.rowsInOrder;
    const Resolution resolution = s.dpiGiven ? s.dpi : picture.resolution;
    std::vector<uint8_t> palette, inverted;
    // Called by the codec during load for each row it delivers. It captures locals by reference,
    // so the job must not be used after this function returns. The inverted row lives in one
    // buffer that the next row overwrites.
    job.row = [&](const uint8_t* row, uint32_t y, bool, const std::vector<uint8_t>& rowPalette) {
        if (picture.invert) {
            invertRow(row, width, inverted);
            row = inverted.data();
        }
        if (!facts.heightKnown) {
            // Rows are laid end to end and y is not looked at, so they have to arrive in order,
            // without gaps or repeats. The replay after the load relies on this when it looks for
            // row y at y * rowBytes.
            held.insert(held.end(), row, row + rowBytes);
            return;
        }
        // The writer is made by the first row, not before the load, because the palette comes with
        // the row and because a stream that yields no row must leave nothing written.
        if (!writer) {
            palette = rowPalette;
            writer = std::make_unique<ImageWriter>(out, s.format, width, height, facts.bitsPerPixel, palette, inOrder);
            writer->setResolution(resolution);
        }
        writer->putRow(y, row);
        progress.update(y);
    };
    LoadOutcome outcome = codec.load(*part.input, facts, job);
    progress.end();
    if (!facts.heightKnown && outcome.arrived > 0) {
        // Only now is the height known: lastRow, as the load reports it, takes the place of the
        // declared one. With no row arrived this is skipped and no writer is made.
        writer = std::make_unique<ImageWriter>(out, s.format, width, outcome.lastRow, facts.bitsPerPixel, palette, true);
        writer->setResolution(resolution);
        for (uint32_t y = 0; y < outcome.lastRow; ++y) writer->putRow(y, held.data() + size_t(y) * rowBytes);
        // Swapping with an empty vector gives the memory back at once; clear() would keep the
        // capacity while the passes are still being written.
        std::vector<uint8_t>().swap(held);
    }

    for (PassImage& pass : passImages)
        if (pass.image.rowsArrived > 0) writePass(pass, outName, s.format);
    // The verdict below counts the rows the writer has taken, so its number replaces the codec's
    // before the picture is closed at lastRow.
    if (writer) {
        outcome.arrived = writer->rowsArrived();
        writer->finish(outcome.lastRow);
    }
    if (tool.verbosity == Verbosity::Verbose && writer)
        note(tool, name + ": " + std::to_string(width) + " x " + std::to_string(outcome.lastRow) + ", " +
                       counted(facts.bitsPerPixel, "bit") + " per pixel, " + counted(part.input->size(), "byte") +
                       ", decoded in " + std::to_string(int(1000 * (secondsNow() - start))) + " ms");
    // Comes last because it throws for an incomplete picture: the rows that did arrive are already
    // in the finished output by then.
    judgeLoad(tool, name, facts, outcome, true);
}

// A TIFF page of several streams (one a strip), or of uncompressed rows: full size.
void decodePage(Tool& tool, const InputPictures& in, Picture& picture, OutputTarget& out, const DecodeSettings& s) {
    // A layer or pass belongs to a single stream, and a page put together from strips or raw rows
    // has no common set of layers to choose from.
    if (s.sizeGiven || s.layerGiven || s.passes != 0)
        throw UsageError(picture.name + " is " +
                         (picture.uncompressed() ? std::string("uncompressed")
                                                 : counted(picture.parts.size(), "JBIG stream") + ", one a strip") +
                         ": it decodes at full size only (not with --size, --layer or --passes)");
    refuseTooLarge(picture.name, picture.width, picture.height, s.maxPixels);
    ImageWriter writer(out, s.format, picture.width, picture.height, 1, std::vector<uint8_t>(WHITE_BLACK, WHITE_BLACK + 8),
                       true);
    writer.setResolution(s.dpiGiven ? s.dpi : picture.resolution);
    std::vector<uint8_t> row((size_t(picture.width) + 7) / 8), inverted;
    // Raw rows have no stream that could end early, so there is no verdict to give and the page is
    // done once its last row is written.
    if (picture.uncompressed()) {
        for (uint32_t y = 0; y < picture.height; ++y) {
            uncompressedRow(in, picture, y, row.data());
            writer.putRow(y, row.data());
        }
        writer.finish(picture.height);
        return;
    }
    // Each strip's verdict in turn; the first failure is the command's, after every strip is written.
    std::exception_ptr failed;
    // Each strip has its own codec and facts, but all of them write into the one page writer. Only
    // the verdict is caught; an exception out of load itself ends the page at once.
    for (PicturePart& part : picture.parts) {
        LoadJob job;
        job.layer = uint32_t(part.facts.layers.size() - 1);
        job.width = part.facts.width;
        // A strip that does not tell its height is passed as 0; part.rows bounds what is taken
        // from it in either case.
        job.height = part.facts.heightKnown ? part.facts.height : 0;
        job.maxPixels = s.maxPixels;
        job.threads = s.threads;
        job.row = [&](const uint8_t* data, uint32_t y, bool, const std::vector<uint8_t>&) {
            // Drops rows beyond the strip's share, which would land in the next strip. With
            // firstRow 64 and 64 rows, y = 64 would become page row 128, the first row of the
            // strip that follows.
            if (y >= part.rows) return;
            if (picture.invert) {
                invertRow(data, picture.width, inverted);
                data = inverted.data();
            }
            writer.putRow(part.firstRow + y, data);
        };
        const LoadOutcome outcome = part.codec->load(*part.input, part.facts, job);
        try {
            judgeLoad(tool, part.name, part.facts, outcome, true);
        } catch (const Failure&) {
            if (!failed) failed = std::current_exception();
        }
    }
    // The page is completed before the kept failure is thrown again, so one damaged strip does not
    // cost the strips after it.
    writer.finish(picture.height);
    if (failed) std::rethrow_exception(failed);
}

// The format OUT's extension names, or --format's; an extension the tool does not
// write is refused before anything is written. A device or a FIFO is not named for
// its format: it gets Netpbm, as a name without an extension does.
ImageFormat outputFormat(const Arguments& a, const std::string& outName, bool isFile) {
    ImageFormat format = ImageFormat::Netpbm;
    // --format wins over the name, so OUT may then carry any extension. runDecode relies on this
    // when it calls here once before the input is opened, just to reject a bad --format early.
    if (a.has("format")) {
        if (!parseFormat(a.options.at("format"), format))
            throw UsageError("--format: pbm, pgm, ppm, pnm, pam or png, not '" + a.options.at("format") + "'");
        return format;
    }
    const std::string extension = extensionOf(outName);
    if (extension.empty()) return ImageFormat::Netpbm;
    bool known = false;
    format = formatOfName(outName, &known);
    if (!known && isFile)
        throw UsageError(outName + ": ." + extension +
                         " is not a format decode writes; it writes .pbm, .pgm, .ppm, .pnm, .pam and .png "
                         "(or --format F); nothing written");
    return format;
}

}  // namespace

// Checks all options against each other first, then opens the input, prepares OUT, examines the
// pictures and decodes the chosen ones. A mistake on the command line is thus reported before the
// input or an output is touched.
int runDecode(Tool& tool, const std::vector<std::string>& args) {
    Arguments a;
    if (!startCommand(tool, args, HELP, {"size", "layer", "passes", "format", "max-pixels", "page", "image", "dpi", "threads"},
                      {"lossy"}, a))
        return EXIT_OK;
    wantPositional(a, {"FILE", "OUT"}, "decode wants FILE and OUT");
    DecodeSettings s;
    if (a.has("size") && a.has("layer")) throw UsageError("give --size or --layer, not both");
    if (a.has("size")) {
        s.wanted = parseSize("size", a.options.at("size"));
        s.sizeGiven = true;
    }
    if (a.has("layer")) {
        s.layerWanted = parseNumber("layer", a.options.at("layer"), 0, 255);
        s.layerGiven = true;
    }
    if (a.has("passes")) {
        const std::string& text = a.options.at("passes");
        // "-1" is accepted as another spelling of "all". The upper bound here is only the general
        // one; decodeStream compares the count with the chosen layer once the file's layers are
        // known.
        s.passes = text == "all" || text == "-1" ? -1 : int32_t(parseNumber("passes", text, 1, MAX_LAYERS, "1 to " + std::to_string(MAX_LAYERS) + " or all"));
    }
    if (a.has("max-pixels"))
        s.maxPixels = parseNumber("max-pixels", a.options.at("max-pixels"), 0, UINT32_MAX,
                                  "a number of pixels from 0 (no limit) to 4294967295");
    if (a.has("threads")) s.threads = parseNumber("threads", a.options.at("threads"), 0, 1024);
    if (a.has("page") && a.has("image")) throw UsageError("give --page N or --image N, not both");
    // 0 stands for no picture picked, which is unambiguous because both options start at 1.
    uint32_t pick = 0;
    if (a.has("page")) pick = parseNumber("page", a.options.at("page"), 1, 1000000);
    if (a.has("image")) pick = parseNumber("image", a.options.at("image"), 1, 1000000);
    if (a.has("dpi")) {
        s.dpi = dotsPerInch(parseNumber("dpi", a.options.at("dpi"), 1, 1000000));
        s.dpiGiven = true;
    }
    s.lossy = a.has("lossy");
    const std::string& outName = a.positional[1];
    if (outName == "-" && s.passes != 0) throw UsageError("--passes writes several files: OUT cannot be '-'");
    NumberField field;
    const bool split = numberField(outName, field);
    if (split && pick) throw UsageError("give --" + std::string(a.has("page") ? "page" : "image") + " N or an OUT with %d, not both");
    if (split && outName == "-") throw UsageError("OUT with %d names files");
    if (a.has("format")) s.format = outputFormat(a, outName, true);

    InputPictures in;
    // Reading as it arrives has to be switched on between opening the input and examining it. Any
    // option that asks for several pictures, a later one or extra passes keeps it off, and so does
    // the module.
    openInput(in, a.positional[0]);
    // One picture from a pipe: the library takes it as it arrives.
    if (!split && !pick && s.passes == 0 && !tool.usesModule()) in.input.streamWhenPiped();
    std::unique_ptr<OutputTarget> first;
    if (!split) {
        // OUT is checked before the input is examined, as it always was.
        first = std::make_unique<OutputTarget>();
        // The target must be prepared before its identity is compared with the input's and before
        // it can say whether it is standard output or replaces a file.
        first->prepare(outName);
        refuseSameFile(in.input.identity(), first->identity(), in.input.name(), first->name());
        refuseTerminal(first->isStandardOutput(), "an image");
        s.format = outputFormat(a, outName == "-" ? "" : outName, first->replacesFile());
    } else {
        s.format = outputFormat(a, outName, true);
    }
    examinePictures(tool, in);
    const uint32_t count = uint32_t(in.pictures.size());
    const std::string kind = in.tiff ? "page" : "image";
    // Guards the index used in the loop: numbers run from 1 to count, and the picture is taken at
    // number - 1.
    if (pick > count)
        throw Failure(in.input.name() + ": holds " + counted(count, kind) + ", not " + std::to_string(pick));
    std::vector<uint32_t> chosen;
    if (split)
        for (uint32_t i = 1; i <= count; ++i) chosen.push_back(i);
    else
        chosen.push_back(pick ? pick : 1);

    uint32_t failures = 0;
    for (const uint32_t number : chosen) {
        Picture& picture = in.pictures[number - 1];
        try {
            // A picture that examination already turned down fails like any other, so with several
            // chosen the rest are still written.
            if (!picture.refusal.empty()) throw Failure(picture.refusal + "; nothing written");
            // Holds the target of this picture alone and is released at the end of each turn, also
            // when decoding throws. Without %d the single target prepared earlier is used.
            std::unique_ptr<OutputTarget> own;
            OutputTarget* out = first.get();
            const std::string name = split ? numbered(outName, number) : outName;
            if (split) {
                own = std::make_unique<OutputTarget>();
                own->prepare(name);
                refuseSameFile(in.input.identity(), own->identity(), in.input.name(), own->name());
                out = own.get();
            }
            // A TIFF page with a single strip goes this way too and so can use --size, --layer and
            // --passes; pages of several strips or of raw rows cannot.
            if (picture.parts.size() == 1)
                decodeStream(tool, picture, picture.parts[0], *out, name, s);
            else
                decodePage(tool, in, picture, *out, s);
        } catch (const Failure& e) {
            // One picture's failure does not stop the others; the first is the command's.
            if (chosen.size() == 1) throw;
            // The message is printed here because the exception ends in this handler. What the
            // command finally throws is the summary with the number of failures.
            std::fprintf(stderr, "jbigtool decode: %s\n", e.what());
            ++failures;
        }
    }
    // Reached only when picture 1 was decoded, since a failure of a single chosen picture has
    // already left the function.
    if (!split && !pick && count > 1)
        note(tool, in.input.name() + " holds " + counted(count, kind) + ": wrote " + kind + " 1; " +
                       std::to_string(count - 1) + " more not written (--" + kind + " N writes one, an OUT with %d each)");
    if (failures != 0)
        throw Failure(in.input.name() + ": " + std::to_string(failures) + " of " + counted(count, kind) +
                      " not decoded whole (said above)");
    return EXIT_OK;
}
