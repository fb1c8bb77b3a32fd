// jbigtool info: what a file holds, through fltInfo and fltEnumDimensions.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/jbigtool.h"

namespace {

const char* const HELP =
    "usage: jbigtool info FILE [--size WxH]\n"
    "\n"
    "Prints the format, the full size, the bits per pixel and the size of every\n"
    "resolution layer of a JBIG file (smallest first). With --size, also the layer\n"
    "that a picture of about that size would be loaded from (0 = not given, e.g. 400x0).\n"
    "FILE '-' reads standard input. A file that does not end like a complete one (cut,\n"
    "aborted) is described from its header, and the exit status is 1.\n";

// The highest layer of that size: sizes repeat only for tiny images.
int layerOfSize(const std::vector<DimensionEntry>& layers, uint32_t width, uint32_t height) {
    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index never wraps into it. An empty list gives -1.
    for (size_t i = layers.size(); i-- > 0;)
        if (layers[i].width == width && layers[i].height == height) return int(i);
    return -1;
}

}  // namespace

int runInfo(Tool& tool, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(args, {"size"});
    if (a.help) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    tool.take(a);
    if (a.positional.size() != 1) throw UsageError("info wants one FILE");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));

    JbigInput input;
    input.open(a.positional[0]);
    FilterModule& module = tool.module();
    ImageInfo full;
    std::vector<DimensionEntry> layers;
    // A wanted size of 0 x 0 means that none is given, so the answer describes the full image. The
    // result is not checked at once, because a file that is merely cut short can still be
    // described below.
    const CallResult asked = requestInfo(module, input.path(), 0, 0, full);
    std::string damage;
    if (asked.ok()) {
        check(requestLayers(module, input.path(), layers), FilterCall::EnumDimensions, input.name());
    } else {
        // Refused only for the way it ends: what its header says still helps.
        JbigHeader header;
        damage = endingProblem(input);
        // The header is used only if the ending is the problem and the header can be read.
        // Otherwise the module's own refusal is reported; asked has failed here, so the check is
        // relied on to throw and keep an unread header from being printed.
        if (damage.empty() || !readJbigHeader(input, header)) check(asked, FilterCall::Info, input.name());
        full.formatName = "JBIG";
        full.width = header.width;
        full.height = header.height;
        full.bitsPerPixel = header.bitsPerPixel;
        layers = header.layerSizes;
    }

    std::printf("format:         %s\n", full.formatName.c_str());
    std::printf("size:           %u x %u\n", full.width, full.height);
    std::printf("bits per pixel: %u\n", full.bitsPerPixel);
    std::printf("layers:         %zu\n", layers.size());
    // The padding shrinks as the index gets longer, so the sizes line up with the values above: "
    // layer 3:" has 10 characters and gets 6 blanks, "  layer 12:" has 11 and gets 5.
    for (size_t i = 0; i < layers.size(); ++i)
        std::printf("  layer %zu:%*s%u x %u\n", i, int(i < 10 ? 6 : i < 100 ? 5 : 4), "", layers[i].width,
                    layers[i].height);
    // Left out for a damaged file, since the module has already refused to describe it.
    if (a.has("size") && damage.empty()) {
        ImageInfo fit;
        check(requestInfo(module, input.path(), wanted.width, wanted.height, fit), FilterCall::Info, input.name());
        // The module reports a size, not a layer number, so the number is found by comparing
        // sizes. Without a match only the size is printed.
        const int layer = layerOfSize(layers, fit.width, fit.height);
        std::printf("fits %u x %u: ", wanted.width, wanted.height);
        if (layer >= 0)
            std::printf("layer %d, %u x %u\n", layer, fit.width, fit.height);
        else
            std::printf("%u x %u\n", fit.width, fit.height);
    }
    // Output is buffered, so a full disk or closed pipe may only show up at the flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: cannot write: ") + std::strerror(errno));
    // Thrown after the flush, so the sizes are out before the error message, and the command still
    // ends with status 1.
    if (!damage.empty())
        throw Failure(input.name() + " " + damage +
                      ": it does not end with a stripe end marker; the sizes above are its header's");
    return EXIT_OK;
}
