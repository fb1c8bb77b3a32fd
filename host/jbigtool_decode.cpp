// jbigtool decode: fltLoad into a bitmap of the chosen layer's size, written as Netpbm.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/image_convert.h"
#include "host/jbigtool.h"
#include "host/temp_file.h"

namespace {

const char* const HELP =
    "usage: jbigtool decode FILE OUT [--size WxH | --layer N] [--passes N]\n"
    "\n"
    "Decodes a JBIG file and writes it as a Netpbm image: PBM for one bit per pixel\n"
    "(black where the palette says black), PGM for gray levels up to 16 bits, PPM when\n"
    "the palette is in colour or the pixels have 24 or 32 bits.\n"
    "\n"
    "  --size WxH   load the layer that fits a picture of about that size (0 = not given)\n"
    "  --layer N    load layer N (0 is the smallest; 'jbigtool info' lists them)\n"
    "  --passes N   ask for N display passes: N - 1 lower layers first, each written\n"
    "               next to OUT as NAME.layerK.EXT ('all' = every lower layer)\n"
    "\n"
    "FILE '-' reads standard input, OUT '-' writes standard output (not with --passes).\n"
    "Nothing is written when no row of the image arrived. When only part of it\n"
    "arrived, the rows that did are written and the exit status is 1.\n";

// "dir/page.pbm" with layer 1 and extension "pgm" gives "dir/page.layer1.pgm".
std::string passName(const std::string& out, uint32_t layer, const char* kind) {
    std::string ext = kind[1] == 'B' ? "pbm" : kind[1] == 'G' ? "pgm" : "ppm";
    const size_t slash = out.rfind('/');
    const size_t dot = out.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0
                                 ? out.substr(0, dot)
                                 : out;
    return stem + ".layer" + std::to_string(layer) + "." + ext;
}

void writeImage(const HostBitmap& bitmap, const std::string& out) {
    if (netpbmSampleCount(bitmap) > NETPBM_MAX_SAMPLES) throw Failure(out + ": the image is too large for this host");
    const NetpbmImage image = netpbmFromBitmap(bitmap);
    std::string error;
    if (out == "-") {
        const std::vector<uint8_t> bytes = writeNetpbm(image);
        if (!bytesToStdout(bytes.data(), bytes.size(), &error)) throw Failure(error);
        return;
    }
    if (!writeNetpbmFile(out, image, &error)) {
        ::unlink(out.c_str());
        throw Failure(out + ": " + error + ": " + std::strerror(errno));
    }
}

}  // namespace

int runDecode(Tool& tool, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(args, {"size", "layer", "passes"});
    if (a.help) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    if (a.positional.size() != 2) throw UsageError("decode wants FILE and OUT");
    if (a.has("size") && a.has("layer")) throw UsageError("give --size or --layer, not both");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));
    uint32_t layerWanted = 0;
    if (a.has("layer")) layerWanted = parseNumber("layer", a.options.at("layer"), 0, 255);
    int32_t passes = 0;
    if (a.has("passes")) {
        const std::string& text = a.options.at("passes");
        passes = text == "all" || text == "-1" ? -1 : int32_t(parseNumber("passes", text, 0, 256));
    }
    const std::string out = a.positional[1];
    if (out == "-" && passes != 0) throw UsageError("--passes writes several files: OUT cannot be '-'");

    TempFile input;
    std::string name;
    const std::string path = inputPath(a.positional[0], input, &name);

    FilterModule& module = tool.module();
    ImageInfo info;
    check(requestInfo(module, path, wanted.width, wanted.height, info), FilterCall::Info, name);
    std::vector<DimensionEntry> layers;
    check(requestLayers(module, path, layers), FilterCall::EnumDimensions, name);
    uint32_t width = info.width, height = info.height;
    if (a.has("layer")) {
        if (layerWanted >= layers.size())
            throw UsageError(name + " has layers 0 to " + std::to_string(layers.size() - 1) + ", not " +
                             std::to_string(layerWanted));
        width = layers[layerWanted].width;
        height = layers[layerWanted].height;
    }

    // Every pixel becomes at least one Netpbm sample.
    HostBitmap bitmap;
    if (uint64_t(width) * height > NETPBM_MAX_SAMPLES || !bitmap.reset(width, height, info.bitsPerPixel))
        throw Failure(name + ": the image is too large for this host");
    std::vector<PassImage> passImages;
    LoadOptions options;
    options.requestedPasses = passes;
    options.layers = &layers;
    options.passes = passes != 0 ? &passImages : nullptr;
    const CallResult result = requestLoad(module, path, bitmap, options);

    for (const PassImage& pass : passImages)
        if (pass.image.rowsArrived > 0) writeImage(pass.image, passName(out, pass.layer, netpbmKindFor(pass.image)));
    if (bitmap.rowsArrived == 0) {
        check(result, FilterCall::Load, name);
        throw Failure(name + ": no row of the " + std::to_string(width) + " x " + std::to_string(height) +
                      " picture arrived; nothing written");
    }
    writeImage(bitmap, out);
    if (!result.ok()) {
        try {
            check(result, FilterCall::Load, name);
        } catch (const Failure& e) {
            throw Failure(std::string(e.what()) + "; wrote the " + std::to_string(bitmap.rowsArrived) + " of " +
                          std::to_string(height) + " rows that arrived");
        }
    }
    if (bitmap.rowsArrived < height)
        throw Failure(name + ": the image is incomplete (the file may be truncated): " +
                      std::to_string(bitmap.rowsArrived) + " of " + std::to_string(height) +
                      " rows arrived; the missing ones are left blank");
    return EXIT_OK;
}
