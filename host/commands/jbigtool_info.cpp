// jbigtool info: what a file holds, its layers and how it ends, through the codec.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/commands/jbigtool.h"

namespace {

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

// Decodes the whole picture, keeping no row: decode's verdict without its output.
void checkByDecoding(Tool& tool, const JbigInput& input, const JbigFacts& facts) {
    JbigCodec& codec = tool.codec();
    Progress progress(tool, "check " + input.name(), facts.height);
    LoadJob job;
    job.layer = uint32_t(facts.layers.size() - 1);
    job.width = facts.width;
    job.height = facts.height;
    job.row = [&](const uint8_t*, uint32_t y, bool, const std::vector<uint8_t>&) { progress.update(y); };
    const LoadOutcome outcome = codec.load(input, facts, job);
    progress.end();
    codec.judge([&](const std::string& line) { note(tool, line); }, input.name(), facts, outcome, false);
}

std::string heightText(const JbigFacts& facts, uint32_t height) {
    return facts.heightKnown ? std::to_string(height) : "unknown";
}

}  // namespace

int runInfo(Tool& tool, const std::vector<std::string>& args) {
    Arguments a;
    if (!startCommand(tool, args, HELP, {"size"}, {"check"}, a)) return EXIT_OK;
    wantPositional(a, {"FILE"}, "info wants one FILE");
    Size wanted;
    if (a.has("size")) wanted = parseSize("size", a.options.at("size"));

    JbigInput input;
    input.open(a.positional[0]);
    JbigCodec& codec = tool.codec();
    JbigFacts facts;
    codec.examine(input, facts);
    const std::vector<Size>& layers = facts.layers;

    std::printf("format:         %s\n", facts.formatName.c_str());
    std::printf("size:           %u x %s\n", facts.width, heightText(facts, facts.height).c_str());
    std::printf("bits per pixel: %u\n", facts.bitsPerPixel);
    std::printf("layers:         %zu\n", layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
        std::printf("  layer %zu:%*s%u x %s\n", i, int(i < 10 ? 6 : i < 100 ? 5 : 4), "", layers[i].width,
                    heightText(facts, layers[i].height).c_str());
    if (a.has("size")) {
        const uint32_t layer = codec.fitting(facts, wanted, input.name());
        std::printf("fits %u x %u: layer %u, %u x %s\n", wanted.width, wanted.height, layer, layers[layer].width,
                    heightText(facts, layers[layer].height).c_str());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: cannot write: ") + std::strerror(errno));
    if (a.has("check")) {
        checkByDecoding(tool, input, facts);
        return EXIT_OK;
    }
    if (!facts.complete())
        throw Failure(input.name() + " " + facts.ending + ": " + facts.endingDetail +
                      "; the sizes above are its header's");
    if (!facts.trailing.empty()) note(tool, input.name() + ": " + facts.trailing);
    return EXIT_OK;
}
