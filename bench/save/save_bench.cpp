// Save throughput: each corpus image is saved whole through fltSave (setup, the
// callbacks, header and palette segment, coding, the moves of a progressive file,
// close) into an in-memory file again and again; the best time is reported in
// megapixels per second of the bitmap and in arithmetic decisions per second, with
// the file's size, a hash of its bytes, the peak of the module's memory and, for the
// bi-level pages, the ratio to the CCITT G4 size of the corpus README. The decisions
// are counted by the reference decoder on the file written, which also checks that
// the file decodes.
//
//   save_bench [--module PATH] [--write DIR] [IMAGE.pbm|pgm[@LAYERS] ...]
// Without images: every corpus image in one layer and in four layers at full size,
// and text300 in 4 layers and in one layer at a quarter size. --module times another
// build of the module (before and after a change, hashes side by side); --write puts
// every file written into DIR (as LABEL.jbg) for a byte comparison.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/codec/filter_module.h"
#include "host/images/netpbm.h"
#include "kernel/kernel_test.h"
#include "tests/reference/reference_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// fltSave of the module, loaded once the way the kernel loads it.
SaveFn openSave(const std::string& path) {
    static FilterModule loaded;
    std::string error;
    if (!loaded.open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return loaded.save;
}

// A bitmap as the kernel would hold it: packed rows, a palette.
struct Bitmap {
    uint32_t width = 0, height = 0, P = 1;
    uint32_t rowBytes = 0;
    Bytes rows;
    uint32_t lineInfo[8] = {};
    uint8_t paletteInfo[8 + 4 * 256] = {};
    Bytes line;
};

bool readImage(const std::string& path, Bitmap& bitmap) {
    NetpbmImage pnm;
    std::string error;
    if (!readNetpbmFile(path, pnm, &error) || pnm.channels != 1) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    bitmap.width = pnm.width;
    bitmap.height = pnm.height;
    bitmap.P = 1;
    while (bitmap.P < 16 && (1u << bitmap.P) - 1 < pnm.maxval) ++bitmap.P;
    bitmap.rowBytes = uint32_t((uint64_t(bitmap.width) * bitmap.P + 7) / 8);
    bitmap.rows.assign(size_t(bitmap.rowBytes) * bitmap.height, 0);
    for (uint32_t y = 0; y < bitmap.height; ++y) {
        uint8_t* row = bitmap.rows.data() + size_t(y) * bitmap.rowBytes;
        uint64_t at = 0;
        for (uint32_t x = 0; x < bitmap.width; ++x) {
            const uint32_t v = pnm.at(x, y);
            for (uint32_t b = bitmap.P; b-- > 0; ++at)
                if ((v >> b) & 1) row[at >> 3] |= uint8_t(0x80u >> (at & 7));
        }
    }
    // PBM: 0 white, 1 black; gray images: a ramp.
    const uint32_t entries = bitmap.P <= 8 ? 1u << bitmap.P : 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t level = bitmap.P == 1 ? uint8_t(e ? 0 : 255) : uint8_t(e * 255 / (entries - 1));
        uint8_t* entry = bitmap.paletteInfo + FLT_PALETTEINFO_ENTRIES + 4 * e;
        entry[0] = entry[1] = entry[2] = level;
    }
    bitmap.line.assign(bitmap.rowBytes, 0);
    bitmap.lineInfo[FLT_LINEINFO_ROW_BYTES / 4] = bitmap.rowBytes;
    return true;
}

struct Host {
    BitmapDescriptor descriptor;  // first: the callbacks find the host through it
    Bitmap* bitmap;
};

int32_t saveBegin(BitmapDescriptor* descriptor, void** lineInfo, uint32_t, uint32_t*, void** lineBuffer, uint32_t,
                  uint32_t, uint32_t, void** paletteInfo) {
    Bitmap* bitmap = reinterpret_cast<Host*>(descriptor)->bitmap;
    *lineInfo = bitmap->lineInfo;
    *lineBuffer = bitmap->line.data();
    *paletteInfo = bitmap->paletteInfo;
    return 1;
}

// The module's memory in use, sampled at every row it asks for: every block of a
// stripe is allocated before its rows are fetched, so the peak shows here.
uint64_t peakBytes = 0;

int32_t saveGetRow(BitmapDescriptor* descriptor, void*, void* lineBuffer, uint32_t y, uint32_t, uint32_t, uint32_t,
                   uint32_t, void*) {
    const Bitmap* bitmap = reinterpret_cast<Host*>(descriptor)->bitmap;
    const uint64_t live = krnTestLiveBytes();
    if (live > peakBytes) peakBytes = live;
    std::memcpy(lineBuffer, bitmap->rows.data() + size_t(y) * bitmap->rowBytes, bitmap->rowBytes);
    return 1;
}

int32_t saveEnd(BitmapDescriptor*, void**, uint32_t*, void**, void**) { return 1; }

struct Saved {
    int32_t result = 0;
    double seconds = 0;
    Bytes file;  // only when asked for
    size_t bytes = 0;
    uint64_t peak = 0;
};

Saved saveOnce(SaveFn save, Bitmap& bitmap, uint32_t layers, uint32_t reqWidth, uint32_t reqHeight,
               bool keepFile = false) {
    Host host;
    std::memset(&host.descriptor, 0, sizeof host.descriptor);
    host.bitmap = &bitmap;
    host.descriptor.width = bitmap.width;
    host.descriptor.height = bitmap.height;
    uint32_t requestedSize[2] = {reqWidth, reqHeight};
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    const char* name = "mem:save-bench";
    request.fileName = name;
    request.bitmap = &host.descriptor;
    request.bitsPerPixel = bitmap.P;
    request.saveBegin = saveBegin;
    request.saveGetRow = saveGetRow;
    request.saveEnd = saveEnd;
    request.requestedLayers = layers;
    request.requestedSize = requestedSize;
    Saved saved;
    peakBytes = 0;
    const uint64_t before = krnTestLiveBytes();
    const auto start = std::chrono::steady_clock::now();
    saved.result = save(&request);
    saved.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    saved.peak = peakBytes > before ? peakBytes - before : 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (krnGetMemoryFile(name, &data, &size)) {
        saved.bytes = size;
        if (keepFile) saved.file.assign(data, data + size);
    }
    krnRemoveMemoryFile(name);
    return saved;
}

// CCITT G4 sizes of the corpus README, 0 where it gives none.
size_t g4Size(const std::string& label) {
    static const struct {
        const char* name;
        size_t bytes;
    } sizes[] = {{"text200", 28376},  {"text300", 43438},  {"white200", 1552},
                 {"schematic", 14504}, {"photo_fs", 593086}, {"photo_cluster", 161606}};
    for (const auto& s : sizes)
        if (label == s.name) return s.bytes;
    return 0;
}

// FNV-1a, 64 bits: enough to see at a glance that two builds wrote the same bytes.
uint64_t hashBytes(const Bytes& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

struct Options {
    std::string writeDir;  // empty: the files are not kept
};

void bench(SaveFn save, const Options& options, const std::string& label, Bitmap& bitmap, uint32_t layers,
           uint32_t reqWidth, uint32_t reqHeight, const std::string& g4Label) {
    const Saved first = saveOnce(save, bitmap, layers, reqWidth, reqHeight, true);
    if (first.result != FLT_SUCCESS) {
        std::printf("%-26s save failed: %d\n", label.c_str(), first.result);
        return;
    }
    const ReferenceResult decoded = referenceDecode(first.file);
    if (!decoded.ok) {
        std::printf("%-26s the file does not decode: %s\n", label.c_str(), decoded.error.c_str());
        return;
    }
    if (!options.writeDir.empty()) {
        std::string path = options.writeDir + "/" + label + ".jbg";
        for (char& c : path)
            if (c == ' ' || c == ',') c = '_';
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(first.file.data(), 1, first.file.size(), f);
            std::fclose(f);
        }
    }
    // Repeat for about a second, at least 5 times; keep the best.
    double best = first.seconds, total = 0;
    int runs = 0;
    while (runs < 5 || (total < 1.0 && runs < 1000)) {
        const Saved s = saveOnce(save, bitmap, layers, reqWidth, reqHeight);
        if (s.seconds < best) best = s.seconds;
        total += s.seconds;
        ++runs;
    }
    const double megapixels = double(bitmap.width) * bitmap.height / 1e6;
    const size_t g4 = g4Size(g4Label);
    char ratio[32] = "";
    if (g4) std::snprintf(ratio, sizeof ratio, "%5.3f", double(first.bytes) / double(g4));
    std::printf("%-26s %5ux%-5u P=%-2u %8zu %016llx %8.2f %8.1f %10llu %8.1f %9.1f %6s %5d\n", label.c_str(),
                bitmap.width, bitmap.height, bitmap.P, first.bytes, (unsigned long long)hashBytes(first.file), best * 1e3,
                megapixels / best, (unsigned long long)decoded.decisions, double(decoded.decisions) / best / 1e6,
                double(first.peak) / 1024.0, ratio, runs);
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = JBIG_MODULE_PATH;
    Options options;
    std::vector<std::string> images;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if ((arg == "--module" || arg == "--write") && a + 1 < argc) {
            (arg == "--module" ? modulePath : options.writeDir) = argv[++a];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: save_bench [--module PATH] [--write DIR] [IMAGE.pbm|pgm[@LAYERS] ...]\n");
            return 2;
        } else {
            images.push_back(arg);
        }
    }
    const SaveFn save = openSave(modulePath);
    std::printf("%-26s %-11s %-4s %8s %-16s %8s %8s %10s %8s %9s %6s %5s\n", "save", "size", "", "bytes", "FNV-1a",
                "best ms", "MP/s", "decisions", "Mdec/s", "peak KiB", "/G4", "runs");
    if (!images.empty()) {
        for (std::string arg : images) {
            uint32_t layers = 0;
            const size_t at = arg.find('@');
            if (at != std::string::npos) {
                layers = uint32_t(std::atoi(arg.c_str() + at + 1));
                arg = arg.substr(0, at);
            }
            Bitmap bitmap;
            if (!readImage(arg, bitmap)) return 1;
            std::string name = arg.substr(arg.find_last_of('/') + 1);
            name = name.substr(0, name.find('.'));
            std::string label = name;
            if (layers) {
                label += ' ';
                label += std::to_string(layers);
                label += " layers";
            }
            bench(save, options, label, bitmap, layers, bitmap.width, bitmap.height, layers ? std::string() : name);
        }
        return 0;
    }
    const std::string corpus = std::string(JBIG_CORPUS_DIR) + "/";
    for (const char* image : {"text200.pbm", "text300.pbm", "white200.pbm", "schematic.pbm", "photo_fs.pbm",
                              "photo_cluster.pbm", "camera.pgm", "astronaut.pgm", "text200_gray.pgm"}) {
        Bitmap bitmap;
        if (!readImage(corpus + image, bitmap)) continue;
        std::string name = image;
        name = name.substr(0, name.find('.'));
        bench(save, options, name, bitmap, 0, 0, 0, name);
        bench(save, options, name + " 4 layers", bitmap, 4, bitmap.width, bitmap.height, "");
        if (name == "text300") {
            const uint32_t quarterW = (bitmap.width + 3) / 4, quarterH = (bitmap.height + 3) / 4;
            bench(save, options, "text300 4 layers, quarter", bitmap, 4, quarterW, quarterH, "");
            bench(save, options, "text300 1 layer, quarter", bitmap, 1, quarterW, quarterH, "");
        }
    }
    return 0;
}
