// jbigtool info: what a file holds, through fltInfo and fltEnumDimensions.
#include <cstdio>

#include "host/jbigtool.h"
#include "host/temp_file.h"

namespace {

const char* const HELP =
    "usage: jbigtool info FILE [--size WxH]\n"
    "\n"
    "Prints the format, the full size, the bits per pixel and the size of every\n"
    "resolution layer of a JBIG file (smallest first). With --size, also the layer\n"
    "that a picture of about that size would be loaded from (0 = not given, e.g. 400x0).\n"
    "FILE '-' reads standard input.\n";

// The highest layer of that size: sizes repeat only for tiny images.
int layerOfSize(const std::vector<DimensionEntry>& layers, uint32_t width, uint32_t height) {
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
    if (a.positional.size() != 1) throw UsageError("info wants one FILE");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));

    TempFile input;
    std::string name;
    const std::string path = inputPath(a.positional[0], input, &name);

    FilterModule& module = tool.module();
    ImageInfo full;
    check(requestInfo(module, path, 0, 0, full), FilterCall::Info, name);
    std::vector<DimensionEntry> layers;
    check(requestLayers(module, path, layers), FilterCall::EnumDimensions, name);

    std::printf("format:         %s\n", full.formatName.c_str());
    std::printf("size:           %u x %u\n", full.width, full.height);
    std::printf("bits per pixel: %u\n", full.bitsPerPixel);
    std::printf("layers:         %zu\n", layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
        std::printf("  layer %zu:%*s%u x %u\n", i, int(i < 10 ? 6 : i < 100 ? 5 : 4), "", layers[i].width,
                    layers[i].height);
    if (a.has("size")) {
        ImageInfo fit;
        check(requestInfo(module, path, wanted.width, wanted.height, fit), FilterCall::Info, name);
        const int layer = layerOfSize(layers, fit.width, fit.height);
        std::printf("fits %u x %u: ", wanted.width, wanted.height);
        if (layer >= 0)
            std::printf("layer %d, %u x %u\n", layer, fit.width, fit.height);
        else
            std::printf("%u x %u\n", fit.width, fit.height);
    }
    return EXIT_OK;
}
