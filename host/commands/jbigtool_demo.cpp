// jbigtool demo: the main job on a built-in page. Saves it single-layer and
// progressive, lists the layers, loads each one, checks the full-size loads
// against the original, and prints what it cost.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/codec/module_codec.h"
#include "host/images/image_convert.h"
#include "host/commands/jbigtool.h"
#include "host/images/test_page.h"

namespace {

// Takes the filter module through a full cycle of saving, listing and loading on a generated
// one-bit page, and turns any mismatch into a Failure. runDemo settles the directory, makes the
// page, saves it twice, then asks each file for its layers and loads them one by one. The results
// gather in two lists, and the tables are printed only after every check has passed. WorkDirectory
// is set up before this work, so its destructor also clears up when an exception ends the run
// early.
const char* const HELP =
    "usage: jbigtool demo [DIR]\n"
    "\n"
    "Makes a 1728 x 2200 test page (text-like strokes, a halftone patch, line art),\n"
    "saves it as a single-layer file and as a file of 4 resolution layers, lists the\n"
    "layers, loads every one of them, checks that the full-size loads give back the\n"
    "original pixels, and prints a table of sizes, bytes, compression ratio against\n"
    "the packed raw page, and milliseconds. With DIR (created if missing), the JBIG\n"
    "files and every decoded layer (PBM) are kept there; without, they are removed.\n";

constexpr uint32_t PAGE_WIDTH = 1728;
constexpr uint32_t PAGE_HEIGHT = 2200;
constexpr uint32_t PROGRESSIVE_LAYERS = 4;

using Clock = std::chrono::steady_clock;
// Measured on the steady clock, so a change of the system time during a run cannot distort the
// figures.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

uint64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    return uint64_t(st.st_size);
}

// The demo's working directory: DIR as given, or a temporary one removed afterwards.
struct WorkDirectory {
    std::string path;
    bool temporary = false;
    std::vector<std::string> files;
    // The files go first because rmdir removes only an empty directory. Results are ignored: a
    // name may be listed although its save failed and no file exists. A directory the user named
    // is left alone.
    ~WorkDirectory() {
        if (!temporary) return;
        for (const std::string& f : files) ::unlink(f.c_str());
        ::rmdir(path.c_str());
    }
    // Every path in the directory should be obtained here, since the destructor deletes only what
    // is on this list. A file created under any other name would keep the temporary directory from
    // being removed.
    std::string file(const std::string& name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
};

// Creates one level at a time: "out/a/b" tries "out", "out/a" and "out/a/b". A leading slash
// yields an empty first part, which is skipped.
void makeDirectories(const std::string& path) {
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
#ifdef _WIN32
        const bool made = partial.empty() || partial.back() == ':' || ::mkdir(partial.c_str()) == 0;
#else
        const bool made = partial.empty() || ::mkdir(partial.c_str(), 0777) == 0;
#endif
        // A level that is already there is no error, so a second run can use the same DIR. EEXIST
        // is also what a plain file of that name gives, which is why the directory is checked once
        // more at the end.
        if (!made && errno != EEXIST)
            throw Failure("cannot create " + partial + ": " + std::strerror(errno));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Failure(path + " is not a directory");
}

// The first row where the two one-bit images differ, or -1.
long firstDifference(const HostBitmap& a, const HostBitmap& b) {
    // Images of different size count as differing from row 0, which also keeps the loop from
    // reading beyond the smaller one.
    if (a.width() != b.width() || a.height() != b.height()) return 0;
    const uint32_t fullBytes = a.width() / 8, tailBits = a.width() % 8;
    // Covers the pixels of a last, partly used byte. Width 13 has 1 full byte and 5 more pixels,
    // so the mask is 0xFF << 3, cut to 0xF8, and the 3 padding bits may differ freely. With no
    // tail the mask is not used.
    const uint8_t tailMask = uint8_t(0xFF << (8 - tailBits));
    for (uint32_t y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), fullBytes) != 0) return long(y);
        if (tailBits && ((a.row(y)[fullBytes] ^ b.row(y)[fullBytes]) & tailMask)) return long(y);
    }
    return -1;
}

struct SavedFile {
    std::string name;
    std::string path;
    uint32_t layers;
    uint64_t bytes;
    double milliseconds;
};

struct LoadedLayer {
    std::string file;
    uint32_t layer;
    DimensionEntry size;
    double milliseconds;
    bool checked;
};

}  // namespace

int runDemo(Tool& tool, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(args, {});
    if (a.help) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    if (a.positional.size() > 1) throw UsageError("demo wants at most one DIR");

    WorkDirectory dir;
    if (a.positional.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/jbigtool-demo-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
#ifdef _WIN32
        // The Windows C runtime has no mkdtemp: a fresh name, then the folder.
        if (!::_mktemp(name.data()) || ::mkdir(name.data()) != 0)
#else
        if (!::mkdtemp(name.data()))
#endif
            throw Failure(std::string("cannot create a temporary directory: ") + std::strerror(errno));
        dir.path = name.data();
        // Set only once the directory exists, so a failed creation leaves the destructor nothing
        // to remove.
        dir.temporary = true;
    } else {
        dir.path = a.positional[0];
        makeDirectories(dir.path);
    }

    FilterModule& module = tool.module(defaultModulePath());
    HostBitmap page;
    makeTestPage(page, PAGE_WIDTH, PAGE_HEIGHT);
    const uint64_t rawBytes = uint64_t(page.rowBytes) * page.height();
    if (!dir.temporary) {
        std::string error;
        if (!writeNetpbmFile(dir.file("page.pbm"), netpbmFromBitmap(page), &error)) throw Failure(error);
    }

    // Size and time start at 0 and are filled in by the save loop. The paths are registered for
    // removal here, before the files are written, so a save that fails halfway is cleared up too.
    std::vector<SavedFile> saved = {
        {"page-1layer.jbg", dir.file("page-1layer.jbg"), 1, 0, 0},
        {"page-" + std::to_string(PROGRESSIVE_LAYERS) + "layers.jbg",
         dir.file("page-" + std::to_string(PROGRESSIVE_LAYERS) + "layers.jbg"), PROGRESSIVE_LAYERS, 0, 0},
    };
    for (SavedFile& file : saved) {
        const Clock::time_point start = Clock::now();
        // A single-layer file is requested with 0 layers, not 1. The listing further down confirms
        // that exactly one layer came out.
        check(requestSave(module, file.path, page, file.layers == 1 ? 0 : file.layers, page.width(), page.height()),
              FilterCall::Save, file.name);
        file.milliseconds = millisecondsSince(start);
        file.bytes = fileSize(file.path);
    }

    std::vector<LoadedLayer> loads;
    for (const SavedFile& file : saved) {
        std::vector<DimensionEntry> layers;
        check(requestLayers(module, file.path, layers), FilterCall::EnumDimensions, file.name);
        if (layers.size() != file.layers)
            throw Failure(file.name + ": saved with " + std::to_string(file.layers) + " layers, the file lists " +
                          std::to_string(layers.size()));
        for (uint32_t layer = 0; layer < layers.size(); ++layer) {
            HostBitmap image;
            // The bitmap's size is what selects the layer: the options stay at their defaults and
            // no layer number is passed to the load.
            image.reset(layers[layer].width, layers[layer].height, 1);
            LoadOptions options;
            const Clock::time_point start = Clock::now();
            check(requestLoad(module, file.path, image, options), FilterCall::Load, file.name);
            const double ms = millisecondsSince(start);
            // A load can succeed and still deliver fewer rows, so the count is checked separately.
            if (image.rowsArrived != image.height())
                throw Failure(file.name + ": layer " + std::to_string(layer) + " came back with " +
                              std::to_string(image.rowsArrived) + " of " + std::to_string(image.height()) + " rows");
            // Only the top layer can be compared with the page pixel by pixel; lower layers are
            // reductions, for which there is no original here.
            const bool full = layer + 1 == layers.size();
            if (full) {
                if (layers[layer].width != page.width() || layers[layer].height != page.height())
                    throw Failure(file.name + ": the top layer is not the page's size");
                if (const long row = firstDifference(page, image); row >= 0)
                    throw Failure(file.name + ": the full-size load differs from the original page at row " +
                                  std::to_string(row));
            }
            // The single-layer load gets no PBM of its own: it has just been found equal to the
            // page, which is already kept as page.pbm.
            if (!dir.temporary && file.layers > 1) {
                std::string error;
                const std::string name = "page-" + std::to_string(file.layers) + "layers.layer" +
                                         std::to_string(layer) + ".pbm";
                if (!writeNetpbmFile(dir.file(name), netpbmFromBitmap(image), &error)) throw Failure(error);
            }
            loads.push_back({file.name, layer, layers[layer], ms, full});
        }
    }

    std::printf("test page %u x %u, 1 bit per pixel, %llu bytes packed\n\n", page.width(), page.height(),
                (unsigned long long)rawBytes);
    std::printf("%-20s %6s %10s %8s %9s\n", "saved", "layers", "bytes", "ratio", "save ms");
    for (const SavedFile& file : saved)
        std::printf("%-20s %6u %10llu %7.1f:1 %9.1f\n", file.name.c_str(), file.layers,
                    (unsigned long long)file.bytes, double(rawBytes) / double(file.bytes), file.milliseconds);
    std::printf("\n%-20s %6s %13s %9s  %s\n", "loaded", "layer", "size", "load ms", "check");
    for (const LoadedLayer& load : loads) {
        // Two 10-digit numbers with " x " between them take 23 characters, so 32 bytes hold any
        // size.
        char size[32];
        std::snprintf(size, sizeof size, "%u x %u", load.size.width, load.size.height);
        std::printf("%-20s %6u %13s %9.1f  %s\n", load.file.c_str(), load.layer, size, load.milliseconds,
                    load.checked ? "same pixels as the original" : "");
    }
    if (!dir.temporary) std::printf("\nfiles in %s\n", dir.path.c_str());
    return EXIT_OK;
}
