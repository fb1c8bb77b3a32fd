// jbigtool info: what a file holds (every image of a file of several, every page of a
// TIFF file), each stream's header and how it ends, through the codec.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "format/header.h"
#include "host/commands/jbigtool.h"
#include "host/commands/pictures.h"

namespace {

// The value option and the flag named here are listed again in runInfo's call of startCommand.
const char* const HELP =
    "usage: jbigtool info FILE [--size WxH] [--check]\n"
    "\n"
    "Prints the format, the full size, the bits per pixel and the size of every\n"
    "resolution layer of a JBIG file (smallest first), its stripes and rows per\n"
    "stripe, its options, MX and order, where its height comes from (the header, or\n"
    "NEWLEN), and how it ends. A file of several JBIG images one after another gets a\n"
    "block for each; a TIFF file a block for each page (its compression, strips and\n"
    "resolution; for a JBIG page its stream's facts). With --size, also the layer\n"
    "that a picture of about that size would be loaded from (0 = not given, e.g. 400x0).\n"
    "FILE '-' reads standard input.\n"
    "\n"
    "  --size WxH   the layer that fits a picture of about that size\n"
    "  --check      also decode the whole picture, and give decode's verdict\n"
    "\n"
    "The file's marker segments are read to the end: a file that is cut, ends with\n"
    "ABORT or has a damaged marker is described from its header, and the exit status\n"
    "is 1, as decode's is; bytes after a complete image are named in a warning, and\n"
    "the exit status stays 0. Damage inside the coded data shows only with --check,\n"
    "which says its verdict on a sound file too.\n";

// Decodes the whole picture, keeping no row: decode's verdict without its output.
LoadOutcome checkByDecoding(Tool& tool, PicturePart& part) {
    // Loads the top layer at the stream's full size. runInfo prints that every row decodes as soon
    // as this returns, so it relies on judge to leave by an exception when the outcome is bad.
    JbigFacts& facts = part.facts;
    Progress progress(tool, "check " + part.input->name(), facts.height);
    LoadJob job;
    // Layers are listed smallest first, so the last is the full picture. The list must not be
    // empty, or the subtraction wraps.
    job.layer = uint32_t(facts.layers.size() - 1);
    job.width = facts.width;
    job.height = facts.height;
    // The pixels are dropped; only the row number is used, for the progress display.
    job.row = [&](const uint8_t*, uint32_t y, bool, const std::vector<uint8_t>&) { progress.update(y); };
    const LoadOutcome outcome = part.codec->load(*part.input, facts, job);
    progress.end();
    part.codec->judge([&](const std::string& line) { note(tool, line); }, part.input->name(), facts, outcome, false);
    return outcome;
}

// Takes the height as an argument because the layers have their own. If the stream gives no
// height, none of the layer heights derived from it can be shown either.
std::string heightText(const JbigFacts& facts, uint32_t height) {
    return facts.heightKnown ? std::to_string(height) : "unknown";
}

// Names come out in the order of the list and not of the bits. A set bit that is not in the list
// is left out, so a byte with only such bits reads as "none".
std::string bitNames(uint8_t bits, const std::vector<std::pair<uint8_t, const char*>>& names) {
    std::string text;
    for (const auto& [bit, name] : names)
        if (bits & bit) text += (text.empty() ? "" : " ") + std::string(name);
    return text.empty() ? "none" : text;
}

void line(const char* label, const std::string& value) {
    // Values start in column 16, a width that the layer lines in printJbig and the check line in
    // runInfo copy by hand. A longer label is not cut but pushes its value to the right.
    std::printf("%-16s%s\n", label, value.c_str());
}

// What a stream's header says beyond its sizes, and how the stream ends.
void printStream(const PicturePart& part) {
    const JbigFacts& facts = part.facts;
    // Read again from the raw bytes, because the facts may hold a height corrected by NEWLEN and
    // the header's own is wanted beside it. A header that is too short prints nothing here.
    const std::vector<uint8_t> header = part.input->head(BIH_SIZE);
    if (header.size() < BIH_SIZE) return;
    const uint32_t headerHeight = readBE32(header.data() + BIH_YD);
    const uint32_t rowsPerStripe = readBE32(header.data() + BIH_L0);
    const uint32_t d = header[BIH_D];
    const uint8_t options = header[BIH_OPTIONS];
    // Zero rows per stripe would make the division below divide by zero, and without a height
    // there is nothing to divide.
    if (facts.heightKnown && rowsPerStripe != 0) {
        // Stripes of L0 rows at the lowest layer, L0 * 2^D at the full size.
        const uint64_t fullRows = d < 32 ? uint64_t(rowsPerStripe) << d : UINT64_MAX;
        // Rounds up, as the last stripe may be short. With 32 rows at layer 0 and D = 2 a stripe
        // covers 128 full-size rows, so a height of 1000 gives 1127 / 128 = 8 stripes. Testing for
        // a single stripe first also keeps the sum from overflowing when fullRows is UINT64_MAX.
        const uint64_t stripes = fullRows >= facts.height ? 1 : (facts.height + fullRows - 1) / fullRows;
        line("stripes:", std::to_string(stripes) + ", " + counted(rowsPerStripe, "row") + " each at layer 0");
    } else {
        line("stripes:", counted(rowsPerStripe, "row") + " each at layer 0");
    }
    line("options:", bitNames(options, {{OPT_LRLTWO, "LRLTWO"}, {OPT_VLENGTH, "VLENGTH"}, {OPT_TPDON, "TPDON"},
                                        {OPT_TPBON, "TPBON"}, {OPT_DPON, "DPON"}, {OPT_DPPRIV, "DPPRIV"},
                                        {OPT_DPLAST, "DPLAST"}}));
    line("MX:", std::to_string(header[BIH_MX]));
    line("order:", bitNames(header[BIH_ORDER], {{ORDER_HITOLO, "HITOLO"}, {ORDER_SEQ, "SEQ"}, {ORDER_ILEAVE, "ILEAVE"},
                                                {ORDER_SMID, "SMID"}}));
    const std::string said = headerHeight == 0xFFFFFFFFu ? "unknown in the header" : std::to_string(headerHeight) + " in the header";
    // The unknown case goes first, since facts.height means nothing then and must not be compared
    // with the header's.
    if (!facts.heightKnown)
        line("height:", said + ", and no NEWLEN gives it");
    else if (facts.height != headerHeight)
        line("height:", said + "; NEWLEN gives " + std::to_string(facts.height));
    else
        line("height:", said);
    // A stream that did not end properly is reported as such, and trailing bytes are mentioned
    // only after a complete one.
    if (!facts.complete())
        line("ends:", facts.ending + ": " + facts.endingDetail);
    else if (!facts.trailing.empty())
        line("ends:", "complete, then " + facts.trailing);
    else
        line("ends:", "complete");
}

void printJbig(Tool& tool, PicturePart& part, bool sized, Size wanted) {
    const JbigFacts& facts = part.facts;
    const std::vector<Size>& layers = facts.layers;
    line("size:", std::to_string(facts.width) + " x " + heightText(facts, facts.height));
    line("bits per pixel:", std::to_string(facts.bitsPerPixel));
    line("layers:", std::to_string(layers.size()));
    // The padding shrinks as the index grows, to keep the sizes in the value column: "  layer 3:"
    // is 10 characters and gets 6 spaces, "  layer 12:" is 11 and gets 5.
    for (size_t i = 0; i < layers.size(); ++i)
        std::printf("  layer %zu:%*s%u x %s\n", i, int(i < 10 ? 6 : i < 100 ? 5 : 4), "", layers[i].width,
                    heightText(facts, layers[i].height).c_str());
    if (sized) {
        // The codec makes the choice, and its answer is used directly as an index into layers.
        const uint32_t layer = part.codec->fitting(facts, wanted, part.input->name());
        std::printf("fits %u x %u: layer %u, %u x %s\n", wanted.width, wanted.height, layer, layers[layer].width,
                    heightText(facts, layers[layer].height).c_str());
    }
    printStream(part);
    (void)tool;
}

void flushOut() {
    // printf only fills a buffer, so a full disk may show no sooner than at the flush. ferror
    // catches a write that failed earlier, even when this last flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: cannot write: ") + std::strerror(errno));
}

std::string pageText(const Picture& picture) {
    // Needs a picture that has a TIFF page; runInfo calls it only for those.
    const TiffPage& page = *picture.page;
    std::string text = tiffCompressionName(page.compression) + " (compression " + std::to_string(page.compression) +
                       "), " + counted(page.strips.size(), "strip");
    if (page.strips.size() > 1) text += " of " + counted(page.rowsPerStrip, "row");
    return text;
}

}  // namespace

// Goes over the pictures twice: first it prints what all of them hold, then it judges them. A
// damaged first stream therefore does not keep the later ones from being described.
int runInfo(Tool& tool, const std::vector<std::string>& args) {
    Arguments a;
    if (!startCommand(tool, args, HELP, {"size"}, {"check"}, a)) return EXIT_OK;
    wantPositional(a, {"FILE"}, "info wants one FILE");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));

    InputPictures in;
    openInput(in, a.positional[0]);
    examinePictures(tool, in);
    const size_t count = in.pictures.size();
    if (in.tiff)
        line("format:", std::string("TIFF") + (in.tiffFile.bigTiff ? " (BigTIFF)" : "") + ", " +
                            (in.tiffFile.bigEndian ? "big" : "little") + "-endian, " + counted(count, "page"));
    else
        line("format:", in.pictures[0].parts[0].facts.formatName + (count > 1 ? ", " + counted(count, "image") + " one after another" : ""));
    for (Picture& picture : in.pictures) {
        if (count > 1 || in.tiff) std::printf("%s %u:\n", picture.kind.c_str(), picture.number);
        if (picture.page) {
            line("compression:", pageText(picture));
            line("page size:", std::to_string(picture.width) + " x " + std::to_string(picture.height));
            line("resolution:", resolutionText(picture.resolution));
            line("photometric:", picture.page->photometric == TIFF_MIN_IS_BLACK ? "min-is-black (0 is black)"
                                                                                 : "min-is-white (0 is white)");
            // A refused page is described and does not by itself fail the command. A page without
            // parts is passed over by the loop of verdicts too.
            if (!picture.refusal.empty()) line("refused:", picture.refusal);
        }
        for (size_t k = 0; k < picture.parts.size(); ++k) {
            if (picture.parts.size() > 1) std::printf("strip %zu:\n", k + 1);
            printJbig(tool, picture.parts[k], a.has("size"), wanted);
        }
    }
    // Sends the description out before a verdict can throw, so that it is not lost or printed
    // after the error message.
    flushOut();
    // The verdicts: the first stream that is not sound is the command's failure.
    for (Picture& picture : in.pictures) {
        for (PicturePart& part : picture.parts) {
            const JbigFacts& facts = part.facts;
            const std::string& name = part.input->name();
            // Decoding gives a verdict of its own, so the header's tests below are skipped for
            // this part. The first part that fails ends the command, and those after it are not
            // decoded.
            if (a.has("check")) {
                const LoadOutcome outcome = checkByDecoding(tool, part);
                std::printf("check:          %s: every row of the %u x %u picture decodes\n", name.c_str(), outcome.width,
                            outcome.lastRow);
                // Flushed for each part because the next one may throw, and the good verdicts
                // before it should be seen by then.
                flushOut();
                continue;
            }
            if (!facts.complete())
                throw Failure(name + " " + facts.ending + ": " + facts.endingDetail + "; the sizes above are its header's");
            // Bytes after a complete stream are only noted, so the exit status stays that of
            // success.
            if (!facts.trailing.empty()) note(tool, name + ": " + facts.trailing);
        }
    }
    return EXIT_OK;
}
