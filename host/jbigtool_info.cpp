// jbigtool info: what a file holds, through fltInfo and fltEnumDimensions.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/jbigtool.h"

namespace {

// Prints a file's format, size, depth and layers as the module reports them, then judges how the
// file ends. Without --check the judgement rests on the survey of the file's markers; with it, the
// whole picture is decoded and judgeLoad gives the verdict. The listing is printed and flushed
// before either judgement, so a damaged file still gets its description before the failure is
// thrown.
const char* const HELP =
    "usage: jbigtool info FILE [--size WxH] [--check]\n"
    "\n"
    "Prints the format, the full size, the bits per pixel and the size of every\n"
    "resolution layer of a JBIG file (smallest first). With --size, also the layer\n"
    "that a picture of about that size would be loaded from (0 = not given, e.g. 400x0).\n"
    "FILE '-' reads standard input.\n"
    "\n"
    "  --size WxH   the layer that fits a picture of about that size\n"
    "  --check      also decode the whole picture, and give decode's verdict\n"
    "\n"
    "The file's marker segments are read to the end: a file that is cut, ends with\n"
    "ABORT or has a damaged marker is described from its header, and the exit status\n"
    "is 1, as decode's is; bytes after a complete image are named in a warning, and\n"
    "the exit status stays 0. Damage inside the coded data shows only with --check.\n";

// The highest layer of that size: sizes repeat only for tiny images.
int layerOfSize(const std::vector<DimensionEntry>& layers, uint32_t width, uint32_t height) {
    // The test comes before the decrement, so the unsigned index runs from the last layer down to
    // 0 and stops without wrapping. A side of 1 halves to 1 again, which is how two layers can
    // share a size.
    for (size_t i = layers.size(); i-- > 0;)
        if (layers[i].width == width && layers[i].height == height) return int(i);
    return -1;
}

// Decodes the whole picture, keeping no row: decode's verdict without its output.
void checkByDecoding(Tool& tool, FilterModule& module, const JbigInput& input, const Offer& offer) {
    // layerBelowTop keeps its default of false, since the picture is loaded at full size.
    LoadOutcome outcome;
    outcome.width = offer.width;
    outcome.height = offer.height;
    outcome.lastRow = offer.height;
    HostBitmap bitmap;
    if (!bitmap.reset(offer.width, offer.height, offer.bitsPerPixel, false))
        throw Failure(input.name() + ": " + counted(offer.bitsPerPixel, "bit") + " per pixel cannot be loaded");
    Progress progress(tool, "check " + input.name(), offer.height);
    LoadOptions options;
    // Tracks the bottom mark and the progress only; the pixels are ignored. As nothing is written
    // here, no exception has to be carried past the module as in decode.
    options.finalRow = [&](const uint8_t*, uint32_t y, uint32_t flags, HostBitmap&) {
        // The comparison is with lastRow itself, so repeated marks can only lower the height,
        // never raise it.
        if ((flags & FLT_ROW_BOTTOM) && y < outcome.lastRow) outcome.lastRow = y + 1;
        progress.update(y);
    };
    outcome.result = requestLoad(module, input.path(), bitmap, options);
    progress.end();
    // Counts from the bitmap's arrival flags, having no writer to ask. Rows below the marked end
    // are left out, so a picture that closes early is not taken for one with missing rows.
    for (uint32_t y = 0; y < outcome.lastRow && y < bitmap.rowArrived.size(); ++y)
        outcome.arrived += bitmap.rowArrived[y];
    judgeLoad(tool, input.name(), offer, outcome, false);
}

}  // namespace

int runInfo(Tool& tool, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(args, {"size"}, {"check"});
    if (a.help) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    tool.take(a);
    if (a.positional.size() != 1) throw UsageError("info wants one FILE");
    if (a.positional[0].empty()) throw UsageError("FILE is empty");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));

    JbigInput input;
    input.open(a.positional[0]);
    FilterModule& module = tool.module();
    Offer offer;
    examine(module, input, offer);
    const std::vector<DimensionEntry>& layers = offer.layers;

    std::printf("format:         %s\n", offer.formatName.c_str());
    std::printf("size:           %u x %u\n", offer.width, offer.height);
    std::printf("bits per pixel: %u\n", offer.bitsPerPixel);
    std::printf("layers:         %zu\n", layers.size());
    // The padding shrinks as the number grows: "layer 9:" gets 6 spaces and "layer 10:" gets 5,
    // which keeps the sizes in one column.
    for (size_t i = 0; i < layers.size(); ++i)
        std::printf("  layer %zu:%*s%u x %u\n", i, int(i < 10 ? 6 : i < 100 ? 5 : 4), "", layers[i].width,
                    layers[i].height);
    if (a.has("size")) {
        const ImageInfo fit = fitting(module, offer, wanted, input.name());
        // Gives -1 when no listed layer has the fitted size; then the size is printed without a
        // layer number.
        const int layer = layerOfSize(layers, fit.width, fit.height);
        std::printf("fits %u x %u: ", wanted.width, wanted.height);
        if (layer >= 0)
            std::printf("layer %d, %u x %u\n", layer, fit.width, fit.height);
        else
            std::printf("%u x %u\n", fit.width, fit.height);
    }
    // Output is buffered, so a full disk may show only at the flush. Flushing here also puts the
    // listing out before a decode that may take long.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: cannot write: ") + std::strerror(errno));
    // judgeLoad covers the file's ending and any bytes after the image, so the survey's own checks
    // below are skipped.
    if (a.has("check")) {
        checkByDecoding(tool, module, input, offer);
        return EXIT_OK;
    }
    // Also passes when the survey could not read the header, as complete() is true then; the
    // warning below needs surveyed for the same reason.
    if (!offer.complete())
        throw Failure(input.name() + " " + endingVerdict(offer.survey) + ": " + endingDetail(offer.survey) +
                      "; the sizes above are its header's");
    if (offer.surveyed && !trailingWarning(offer.survey).empty())
        note(tool, input.name() + ": " + trailingWarning(offer.survey));
    return EXIT_OK;
}
