// Load throughput: each file is loaded whole through fltLoad (open, header, palette,
// the 1024-byte block loop, row delivery) again and again; the best time is reported
// in megapixels of the delivered layer per second and in arithmetic decisions per
// second, with the file's size and the peak of the module's memory during a load
// (beside what the decoder's design says it needs). The decisions are counted by the
// reference decoder (test code, compiled in) on the same file.
//
//   load_bench [--module PATH] [FILE.jbg[@WxH] ...]
// Without files: the fixtures text200-default and photo_fs-default, and every corpus
// page saved through fltSave in one layer and, for the bi-level pages, in four layers
// (text300 also loaded at a quarter of its size). --module times another build of the
// module (before and after a change).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/codec/filter_module.h"
#include "format/header.h"
#include "kernel/kernel_test.h"
#include "tests/reference/reference_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The module's entry points, loaded once the way the kernel loads them.
struct Module {
    LoadFn fltLoad = nullptr;
    SaveFn fltSave = nullptr;
};

Module openModule(const std::string& path) {
    static FilterModule loaded;
    std::string error;
    if (!loaded.open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return Module{loaded.load, loaded.save};
}

bool readFile(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// ---- Peak memory: the module's blocks in use, sampled on every delivered row -------------

struct Sink {
    bool measure = false;
    uint64_t peak = 0;
    uint64_t rows = 0;
};

int32_t takeRow(void* record, BitmapDescriptor*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) {
    Sink* sink = static_cast<Sink*>(record);
    ++sink->rows;
    if (sink->measure) {
        const uint64_t live = krnTestLiveBytes();
        if (live > sink->peak) sink->peak = live;
    }
    return 1;
}

struct Result {
    int32_t code = 0;
    double seconds = 0;
    uint64_t rows = 0;
    size_t peakBytes = 0;
};

Result loadOnce(const Module& m, const std::string& name, uint32_t width, uint32_t height, bool measureMemory) {
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = width;
    bitmap.height = height;
    Sink sink;
    sink.measure = measureMemory;
    const uint64_t baseline = krnTestLiveBytes();
    sink.peak = baseline;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.loadPutRow = takeRow;
    request.callbackRecord = &sink;
    const auto start = std::chrono::steady_clock::now();
    Result result;
    result.code = m.fltLoad(&request);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rows = sink.rows;
    result.peakBytes = measureMemory ? size_t(sink.peak - baseline) : 0;
    return result;
}

uint32_t ceilShift(uint32_t x, uint32_t n) { return n >= 32 ? (x != 0) : (x >> n) + ((x & ((1u << n) - 1)) != 0); }
uint64_t rowBytes(uint32_t width) { return (uint64_t(width) + 7) / 8; }

// The decoder's memory as its design gives it: per plane (L0 + 2) rows for a single
// layer, else the image of the layer delivered and of the layer below it (layers D and
// D - 1 under Order 0); plus each plane's and layer's 4096 context bytes.
double formulaKiB(const Bytes& file, uint32_t height) {
    const uint32_t D = file[BIH_D], P = file[BIH_P];
    const uint32_t xd = readBE32(file.data() + BIH_XD), yd = readBE32(file.data() + BIH_YD);
    const uint32_t l0 = readBE32(file.data() + BIH_L0);
    uint64_t lines = 0;
    if (D == 0) {
        lines = (uint64_t(l0) + 2) * rowBytes(xd);
    } else {
        uint32_t k = 0;
        if ((file[BIH_ORDER] & 7) != 0)
            while (k < D && ceilShift(yd, k) > height) ++k;
        lines = rowBytes(ceilShift(xd, k)) * ceilShift(yd, k) + rowBytes(ceilShift(xd, k + 1)) * ceilShift(yd, k + 1);
    }
    return double(P * (lines + uint64_t(D + 1) * 4096)) / 1024.0;
}

void printHeading() {
    std::printf("%-28s %-11s %-8s %8s %8s %9s %10s %8s %9s %9s %5s\n", "load", "size", "layers", "bytes", "best ms",
                "MP/s", "decisions", "Mdec/s", "peak KiB", "formula", "runs");
}

void benchFile(const Module& m, const std::string& label, const Bytes& file, uint32_t width, uint32_t height) {
    if (file.size() < BIH_SIZE) return;
    const std::string name = "mem:bench-" + label;
    krnPutMemoryFile(name.c_str(), file.data(), uint32_t(file.size()));
    const uint32_t xd = readBE32(file.data() + BIH_XD);
    const uint32_t yd = readBE32(file.data() + BIH_YD);
    if (!width) width = xd;
    if (!height) height = yd;
    const Result memory = loadOnce(m, name, width, height, true);
    if (memory.code != FLT_SUCCESS) {
        std::printf("%-28s load failed: %d\n", label.c_str(), memory.code);
        krnRemoveMemoryFile(name.c_str());
        return;
    }
    // Decisions of the whole file: a load at full size decodes every one of them.
    const bool fullSize = width == xd && height == yd;
    const ReferenceResult reference = referenceDecode(file);
    // Repeat for about a second, at least 5 times; keep the best.
    double best = 1e9;
    double total = 0;
    int runs = 0;
    while (runs < 5 || (total < 1.0 && runs < 1000)) {
        const Result r = loadOnce(m, name, width, height, false);
        if (r.seconds < best) best = r.seconds;
        total += r.seconds;
        ++runs;
    }
    const double megapixels = double(width) * double(memory.rows) / 1e6;
    char decisions[24] = "-", rate[24] = "-";
    if (fullSize && reference.ok) {
        std::snprintf(decisions, sizeof decisions, "%llu", (unsigned long long)reference.decisions);
        std::snprintf(rate, sizeof rate, "%.1f", double(reference.decisions) / best / 1e6);
    }
    char layers[16];
    std::snprintf(layers, sizeof layers, "D=%u P=%u", file[BIH_D], file[BIH_P]);
    std::printf("%-28s %5ux%-5u %-8s %8zu %8.2f %9.1f %10s %8s %9.1f %9.1f %5d\n", label.c_str(), width,
                uint32_t(memory.rows), layers, file.size(), best * 1e3, megapixels / best, decisions, rate,
                double(memory.peakBytes) / 1024.0, formulaKiB(file, height), runs);
    krnRemoveMemoryFile(name.c_str());
}

// ---- Corpus pages saved through fltSave ---------------------------------------------

struct Pbm {
    uint32_t width = 0, height = 0, maxval = 1;
    bool bitmap = true;
    Bytes data;  // rows as the save callbacks hand them: P bits per pixel, MSB first
    uint32_t rowBytes = 0;
};

bool readPnm(const std::string& path, Pbm& image) {
    Bytes bytes;
    if (!readFile(path, bytes) || bytes.size() < 3 || bytes[0] != 'P') return false;
    const char kind = char(bytes[1]);
    size_t i = 2;
    auto number = [&]() {
        while (i < bytes.size() && (std::isspace(bytes[i]) || bytes[i] == '#')) {
            if (bytes[i] == '#') {
                while (i < bytes.size() && bytes[i] != '\n') ++i;
            } else {
                ++i;
            }
        }
        uint32_t v = 0;
        while (i < bytes.size() && std::isdigit(bytes[i])) v = v * 10 + (bytes[i++] - '0');
        return v;
    };
    image.width = number();
    image.height = number();
    if (kind == '4') {
        image.bitmap = true;
        image.rowBytes = (image.width + 7) / 8;
    } else if (kind == '5') {
        image.bitmap = false;
        image.maxval = number();
        if (image.maxval > 255) return false;
        image.rowBytes = image.width;
    } else {
        return false;
    }
    ++i;
    if (bytes.size() < i + size_t(image.rowBytes) * image.height) return false;
    image.data.assign(bytes.begin() + long(i), bytes.begin() + long(i + size_t(image.rowBytes) * image.height));
    return true;
}

struct SaveSource {
    const Pbm* image;
    uint32_t lineInfo[8];
    uint8_t paletteInfo[8 + 4 * 256];
    Bytes line;
};

int32_t saveBegin(BitmapDescriptor* bitmap, void** lineInfo, uint32_t, uint32_t*, void** lineBuffer, uint32_t,
                  uint32_t, uint32_t, void** paletteInfo) {
    SaveSource* source = *reinterpret_cast<SaveSource**>(bitmap->kernel0);
    source->lineInfo[FLT_LINEINFO_ROW_BYTES / 4] = source->image->rowBytes;
    source->line.assign(source->image->rowBytes, 0);
    *lineInfo = source->lineInfo;
    *lineBuffer = source->line.data();
    *paletteInfo = source->paletteInfo;
    return 1;
}

int32_t saveGetRow(BitmapDescriptor* bitmap, void*, void* lineBuffer, uint32_t y, uint32_t, uint32_t, uint32_t,
                   uint32_t, void*) {
    SaveSource* source = *reinterpret_cast<SaveSource**>(bitmap->kernel0);
    std::memcpy(lineBuffer, source->image->data.data() + size_t(y) * source->image->rowBytes, source->image->rowBytes);
    return 1;
}

int32_t saveEnd(BitmapDescriptor*, void**, uint32_t*, void**, void**) { return 1; }

// The page saved through fltSave (layers 0: one layer), or empty when saving fails.
Bytes saveCorpusPage(const Module& m, const Pbm& image, uint32_t layers, uint32_t requestedWidth,
                     uint32_t requestedHeight) {
    if (!m.fltSave) return {};
    SaveSource source{};
    source.image = &image;
    for (uint32_t e = 0; e < 256; ++e) {
        const uint8_t level = image.bitmap ? uint8_t(e ? 0 : 255) : uint8_t(e);
        uint8_t* entry = source.paletteInfo + FLT_PALETTEINFO_ENTRIES + 4 * e;
        entry[0] = entry[1] = entry[2] = level;
    }
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    SaveSource* pointer = &source;
    std::memcpy(bitmap.kernel0, &pointer, sizeof pointer);
    bitmap.width = image.width;
    bitmap.height = image.height;
    uint32_t requestedSize[2] = {requestedWidth, requestedHeight};
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    const std::string name = "mem:bench-save";
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = image.bitmap ? 1 : 8;
    request.saveBegin = saveBegin;
    request.saveGetRow = saveGetRow;
    request.saveEnd = saveEnd;
    request.requestedLayers = layers;
    request.requestedSize = requestedSize;
    const int32_t result = m.fltSave(&request);
    Bytes file;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (result == FLT_SUCCESS && krnGetMemoryFile(name.c_str(), &data, &size)) file.assign(data, data + size);
    krnRemoveMemoryFile(name.c_str());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = JBIG_MODULE_PATH;
    std::vector<std::string> files;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--module" && a + 1 < argc) {
            modulePath = argv[++a];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: load_bench [--module PATH] [FILE.jbg[@WxH] ...]\n");
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    const Module m = openModule(modulePath);
    if (!m.fltLoad) return 1;
    printHeading();
    if (!files.empty()) {
        for (std::string arg : files) {
            uint32_t width = 0, height = 0;
            const size_t at = arg.find('@');
            if (at != std::string::npos) {
                std::sscanf(arg.c_str() + at + 1, "%ux%u", &width, &height);
                arg = arg.substr(0, at);
            }
            Bytes file;
            if (!readFile(arg, file)) {
                std::fprintf(stderr, "cannot read %s\n", arg.c_str());
                return 1;
            }
            benchFile(m, arg.substr(arg.find_last_of('/') + 1), file, width, height);
        }
        return 0;
    }

    for (const char* fixture : {"text200-default", "photo_fs-default"}) {
        Bytes file;
        if (readFile(std::string(JBIG_FIXTURE_DIR) + "/" + fixture + ".jbg", file)) benchFile(m, fixture, file, 0, 0);
    }
    for (const char* page : {"text200", "text300", "white200", "schematic", "photo_fs", "photo_cluster", "camera",
                             "text200_gray"}) {
        Pbm image;
        const bool gray = std::strstr(page, "camera") || std::strstr(page, "gray");
        const std::string path = std::string(JBIG_CORPUS_DIR) + "/" + page + (gray ? ".pgm" : ".pbm");
        if (!readPnm(path, image)) continue;
        const Bytes single = saveCorpusPage(m, image, 0, 0, 0);
        if (single.empty()) {
            std::printf("%-28s (fltSave did not save it)\n", page);
            continue;
        }
        benchFile(m, std::string(page) + " 1 layer", single, 0, 0);
        if (gray) continue;
        const Bytes layered = saveCorpusPage(m, image, 4, image.width, image.height);
        if (layered.empty()) continue;
        benchFile(m, std::string(page) + " 4 layers", layered, 0, 0);
        if (std::strcmp(page, "text300") == 0 && layered[BIH_D] >= 2) {
            benchFile(m, "text300 4 layers, quarter", layered, (image.width + 3) / 4, (image.height + 3) / 4);
        }
    }
    return 0;
}
