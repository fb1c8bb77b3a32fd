// jbigtool encode: a Netpbm image into a bitmap, saved through fltSave.
#include <cstdio>

#include "host/image_convert.h"
#include "host/jbigtool.h"
#include "host/netpbm.h"
#include "host/temp_file.h"

namespace {

// Reads a Netpbm image, turns it into a bitmap and has the module save that as a JBIG file. The
// save goes to a temporary file, which is moved to OUT or copied to standard output only after the
// module reports success. Each step throws on failure, so the delivery at the end is reached only
// with a complete file.
const char* const HELP =
    "usage: jbigtool encode IN OUT [--layers N] [--size WxH]\n"
    "\n"
    "Encodes a PBM, PGM (maxval up to 65535) or PPM image as a JBIG file.\n"
    "PBM gives 1 bit per pixel; PGM the fewest of 1 to 8, 12 or 16 bits that hold\n"
    "its maxval (12 and 16 bits scale the samples to the full range when maxval is\n"
    "not 4095 or 65535); PPM 24 bits (samples scaled to 0..255).\n"
    "\n"
    "  --layers N   N resolution layers, each half the size of the next (default 1,\n"
    "               a single layer at full size); layer 0 must be at least 8 x 8\n"
    "  --size WxH   halve the image until it is about that size first (0 = not given)\n"
    "\n"
    "IN '-' reads standard input, OUT '-' writes standard output. OUT is replaced only\n"
    "when the whole file has been written.\n";

}  // namespace

int runEncode(Tool& tool, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(args, {"layers", "size"});
    if (a.help) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    if (a.positional.size() != 2) throw UsageError("encode wants IN and OUT");
    // 0 means that --layers was not given; the parser itself accepts nothing below 1.
    uint32_t layers = 0;
    if (a.has("layers")) layers = parseNumber("layers", a.options.at("layers"), 1, 256);
    Size wanted;
    if (a.has("size")) {
        wanted = parseSize("size", a.options.at("size"));
        if (layers == 0) layers = 1;  // the module reads the size only together with a layer count
    }

    const std::string& in = a.positional[0];
    const std::string& out = a.positional[1];
    std::string inName, error;
    NetpbmImage image;
    {
        // Scoped to this block, so the temporary input is gone before encoding starts. inputPath
        // also fills inName, which the error messages need.
        TempFile input;
        if (!readNetpbmFile(inputPath(in, input, &inName), image, &error)) throw Failure(inName + ": " + error);
    }
    HostBitmap bitmap;
    if (!bitmapFromNetpbm(image, bitmap, &error)) throw Failure(inName + ": " + error);
    image = NetpbmImage{};  // the bitmap holds the pixels now
    // --layers alone keeps full size: 3 layers of a 640 x 480 image request 640 x 480 as the top
    // layer. With neither option, the layer count and both sizes stay 0.
    if (layers != 0 && !a.has("size")) wanted = {bitmap.width(), bitmap.height()};

    // Written beside OUT and renamed when complete, so a failed save leaves OUT alone.
    TempFile temp;
    // A rename is atomic only within one file system, hence OUT's own directory.
    if (!temp.create(out == "-" ? "" : directoryOf(out), "jbigtool-out-", &error)) throw Failure(error);
    FilterModule& module = tool.module();
    // Throws on a failed save, before anything reaches OUT or standard output.
    check(requestSave(module, temp.path(), bitmap, layers, wanted.width, wanted.height), FilterCall::Save,
          out == "-" ? "standard output" : out);
    if (out == "-") {
        if (!fileToStdout(temp.path(), &error)) throw Failure(error);
    } else if (!temp.moveTo(out, &error)) {
        throw Failure(error);
    }
    return EXIT_OK;
}
