// Fuzzes fltSave with small images of every pixel depth, layer counts, requested
// sizes, palettes and kernel failures. Every save must return a result code an entry
// point may return, call saveEnd once for its saveBegin and give back every block and
// handle. Whether the save succeeds follows from the request alone: an unsupported
// depth, a lowest layer under 8 pixels or a stripe of three lowest-layer rows that
// spans more than the image and more than 128 rows are refused with FLT_ERR_INVALID
// before anything is allocated; a failed allocation gives FLT_ERR_NOMEM and a failed
// or short write FLT_ERR_WRITE. A successful save must hold the layers it was asked
// for: the bitmap reduced as often as the requested size says (complemented first
// where a dark one-bit palette was turned round), and below it every layer reduced
// once more. The reference decoder must read all of them, and fltLoad the layer that
// a bitmap of its size asks for, with the palette and host byte that were saved; a
// failed save's file loads without harm.
//
// Input: eight parameter bytes, then pixel bytes (repeated to fill the image).
//   [0] width - 1   [1] height - 1 (lowered for deep pixels)
//   [2] bits per pixel, an index into kDepths: 1 to 8, 12, 16, 24, 32, and two depths
//       the format does not have
//   [3] bits 0-2: requestedLayers; bits 3-4: k, fltLoad reads back layer D - k (or 0);
//       bit 5: with every display pass
//   [4] bit 0: a requested size of [5] x [6], else the bitmap's own size;
//       bit 1: palette entry 0 black (one bit); bits 2-3: the kernel fails the n-th
//       allocation (1), write (2), or cuts it short (3); bit 4: palette entries taken
//       from the pixel bytes
//   [7] n, the call that fails; also the bitmap's host byte
//
// With JBIG_FUZZ_SAVED_DIR set, every file saved successfully is also written to that
// folder (named by depth, layers and size), which is how the load corpus got the
// module's own files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_module.h"
#include "kernel/kernel_host.h"
#include "kernel/kernel_test.h"
#include "tables/resolution_reduction_table.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/save_harness.h"

namespace {

constexpr size_t PARAMETER_BYTES = 8;
constexpr uint32_t MAX_PLANE_PIXELS = 1u << 16;
constexpr uint32_t kDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 9, 20};
constexpr uint32_t kDepthCount = sizeof kDepths / sizeof kDepths[0];
const char* const kFileName = "mem:fuzz-save";

// With JBIG_FUZZ_STATS set, how many saves succeeded and how many were read back are
// printed at exit.
struct Stats {
    unsigned long saves = 0, succeeded = 0, refused = 0, checked = 0, layered = 0, reduced = 0;
    ~Stats() {
        if (std::getenv("JBIG_FUZZ_STATS") != nullptr)
            std::fprintf(stderr,
                         "saves %lu, succeeded %lu, refused as invalid %lu, read back and compared %lu "
                         "(with layers %lu, reduced %lu)\n",
                         saves, succeeded, refused, checked, layered, reduced);
    }
} stats;

uint32_t ceilShift(uint32_t x, uint32_t n) {
    if (n >= 32) return x != 0;
    return (x >> n) + ((x & ((uint32_t(1) << n) - 1)) != 0);
}

// The halvings that bring full down to about requested, written out again from the
// rule: the quotient counts as the whole number below it when it lies no more than
// 0.05 above it (in single precision), then the bit length of its ceiling less one.
int32_t halvingsFor(uint32_t full, uint32_t requested) {
    const double q = double(full) / (requested == 0 ? 1.0 : double(requested));
    const double t = std::trunc(q);
    const float f = float(q);
    const float g = float(t);
    const float v = std::fabs(double(f) - t) <= 0.05 ? std::min(f, g) : std::max(f, g);
    const double c = std::ceil(double(v));
    if (c == 0) return -1;
    int e = 0;
    std::frexp(c, &e);
    return e - 1;
}

void checkHalvingsRule() {
    struct Case {
        uint32_t requested;
        int32_t halvings;
    };
    static const Case cases[] = {{1000, 0}, {980, 0}, {900, 1}, {501, 1}, {500, 1}, {499, 1}, {476, 1},
                                 {330, 1},  {300, 2}, {250, 2}, {1, 9},   {0, 9}};
    for (const Case& c : cases)
        if (halvingsFor(1000, c.requested) != c.halvings) fuzzFail("the fuzzer's halvings rule", long(c.requested));
}

// What the save should make of the request, worked out without the module.
struct Expectation {
    bool refused = false;  // FLT_ERR_INVALID before anything is allocated
    uint32_t topLayer = 0;
    uint32_t D = 0;
    uint32_t R = 0;        // halvings before the top coded layer
};

Expectation expect(uint32_t width, uint32_t height, uint32_t P, uint32_t requestedLayers, uint32_t size[2]) {
    Expectation e;
    uint32_t D = requestedLayers != 0 ? (requestedLayers - 1) & 0xFF : 0;
    uint32_t top = 0;
    if (requestedLayers != 0) {
        // The requested size is clamped to the bitmap's, in the caller's record too.
        size[0] = std::min(size[0], width);
        size[1] = std::min(size[1], height);
        int32_t r;
        if (size[0] == 0 && size[1] != 0)
            r = halvingsFor(height, size[1]);
        else if (size[1] == 0 && size[0] != 0)
            r = halvingsFor(width, size[0]);
        else
            r = std::max(halvingsFor(width, size[0]), halvingsFor(height, size[1]));
        top = (D + uint32_t(r)) & 0xFF;
    }
    D = std::min(D, top);
    e.topLayer = top;
    e.D = D;
    e.R = top - D;
    const bool depth = P <= 8 || P == 12 || P == 16 || P == 24 || P == 32;
    const uint64_t stripe = uint64_t(3) << top;
    e.refused = ceilShift(width, top) < 8 || ceilShift(height, top) < 8 || !depth ||
                (stripe > uint64_t(height) + 4 && stripe > 128);
    return e;
}

// One halving of a one-bit plane (one byte per pixel) by the resolution-reduction
// table: each low-resolution pixel from nine high-resolution pixels around it and the
// three low-resolution pixels before it; pixels left of, right of or above the image
// are 0, and the last row of an odd height counts twice.
std::vector<uint8_t> halvePlane(const std::vector<uint8_t>& high, uint32_t w, uint32_t h) {
    const uint32_t lw = (w + 1) / 2, lh = (h + 1) / 2;
    std::vector<uint8_t> low(size_t(lw) * lh, 0);
    auto hi = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || x >= int64_t(w) || y < 0) return 0;
        if (y >= int64_t(h)) y = h - 1;
        return high[size_t(y) * w + size_t(x)];
    };
    auto lo = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || y < 0) return 0;
        return low[size_t(y) * lw + size_t(x)];
    };
    for (int64_t i = 0; i < int64_t(lh); ++i)
        for (int64_t j = 0; j < int64_t(lw); ++j) {
            uint32_t n = lo(j - 1, i - 1) << 11 | lo(j, i - 1) << 10 | lo(j - 1, i) << 9;
            for (int64_t r = 0; r < 3; ++r)
                for (int64_t c = 0; c < 3; ++c) n |= hi(2 * j - 1 + c, 2 * i - 1 + r) << (8 - 3 * r - c);
            low[size_t(i) * lw + size_t(j)] = ResolutionReductionTable[n];
        }
    return low;
}

Image halve(const Image& image) {
    Image low = blankImage((image.width + 1) / 2, (image.height + 1) / 2, image.P);
    std::vector<uint8_t> plane(image.pixels.size());
    for (uint32_t p = 0; p < image.P; ++p) {
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = (image.pixels[i] >> p) & 1;
        const std::vector<uint8_t> reduced = halvePlane(plane, image.width, image.height);
        for (size_t i = 0; i < reduced.size(); ++i) low.pixels[i] |= uint32_t(reduced[i]) << p;
    }
    return low;
}

void keepSavedFile(const std::vector<uint8_t>& file, uint32_t P, const Expectation& e, uint32_t width,
                   uint32_t height) {
    const char* folder = std::getenv("JBIG_FUZZ_SAVED_DIR");
    if (folder == nullptr || *folder == '\0') return;
    const std::string name = std::string(folder) + "/saved-p" + std::to_string(P) + "-layers" +
                             std::to_string(e.D + 1) + "-" + std::to_string(ceilShift(width, e.R)) + "x" +
                             std::to_string(ceilShift(height, e.R)) + (e.R != 0 ? "-reduced" : "");
    if (FILE* out = std::fopen(name.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
}

void loadForHarm() {
    const KernelCounts before = kernelCounts();
    const LoadedImage loaded = loadImage(fuzzModule().fltLoad, kFileName, 64, 64, 1, -1);
    if (!isEntryPointResult(loaded.result)) fuzzFail("fltLoad result", loaded.result);
    expectKernelUnchanged(before, "fltLoad");
}

// The saved file, read back: its header, every layer by the reference decoder, and
// one layer by fltLoad.
void checkSavedFile(const std::vector<uint8_t>& file, const SaveSource& source, const Bytes& paletteBefore,
                    const Expectation& e, bool inverted, uint32_t loadDrop, bool allPasses) {
    const uint32_t width = source.image.width, height = source.image.height, P = source.image.P;
    const uint32_t XD = ceilShift(width, e.R), YD = ceilShift(height, e.R);
    auto be32 = [&](size_t at) {
        return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    if (file.size() < 20) fuzzFail("a saved file shorter than its header", long(file.size()));
    if (file[0] != 0 || file[1] != e.D || file[2] != P) fuzzFail("the saved header's DL, D or P", long(file[1]));
    if (be32(4) != XD || be32(8) != YD) fuzzFail("the saved header's size", long(be32(4)));

    // Layer D is the bitmap as stored, halved R times; each layer below is halved once more.
    std::vector<Image> layers(e.D + 1);
    Image top = inverted ? complementOf(source.image) : source.image;
    for (uint32_t r = 0; r < e.R; ++r) top = halve(top);
    layers[e.D] = top;
    for (uint32_t d = e.D; d-- > 0;) layers[d] = halve(layers[d + 1]);

    const ReferenceResult reference = referenceDecode(file);
    if (!reference.ok || reference.aborted) {
        std::fprintf(stderr, "reference decoder: %s\n", reference.error.c_str());
        fuzzFail("a saved file the reference decoder does not read");
    }
    if (reference.layers.size() != e.D + 1) fuzzFail("the saved file's layers", long(reference.layers.size()));
    for (uint32_t d = 0; d <= e.D; ++d) {
        const Image& got = reference.layers[d];
        if (got.width != layers[d].width || got.height != layers[d].height || got.pixels != layers[d].pixels) {
            std::fprintf(stderr, "layer %u of %u: %ux%u read, %ux%u saved\n", d, e.D, got.width, got.height,
                         layers[d].width, layers[d].height);
            fuzzFail("the reference decoder reads other pixels than were saved in a layer", long(d));
        }
    }

    // A bitmap of layer e's size gets layer e.
    const uint32_t layer = e.D > loadDrop ? e.D - loadDrop : 0;
    const Image& wanted = layers[layer];
    const KernelCounts before = kernelCounts();
    LoadedImage loaded = loadImage(fuzzModule().fltLoad, kFileName, wanted.width, wanted.height, P, allPasses ? -1 : 0);
    if (loaded.result != FLT_SUCCESS) fuzzFail("fltLoad of a saved file", loaded.result);
    expectKernelUnchanged(before, "fltLoad of a saved file");
    if (loaded.image.pixels != wanted.pixels) {
        std::fprintf(stderr, "layer %u of %u: %s\n", layer, e.D, firstDifference(loaded.image, wanted).c_str());
        fuzzFail("fltLoad reads other pixels than were saved");
    }
    std::vector<uint32_t> rows = loaded.finalRows;
    std::sort(rows.begin(), rows.end());
    if (rows.size() != wanted.height || std::adjacent_find(rows.begin(), rows.end()) != rows.end())
        fuzzFail("fltLoad's final pass does not deliver every row once", long(rows.size()));
    if (P <= 8) {
        // A palette turned round says entry 0 white and entry 1 black, their fourth
        // bytes kept; any other is saved as it was given.
        Bytes saved = paletteBefore;
        if (inverted) {
            saved[0] = saved[1] = saved[2] = 0xFF;
            saved[4] = saved[5] = saved[6] = 0x00;
        }
        if (source.paletteAfter() != saved) fuzzFail("the palette after the save");
        if (loaded.palette != saved) fuzzFail("the loaded palette is not the saved one");
        if (loaded.hostByte != (source.hostByte & 0xFF)) fuzzFail("the loaded host byte", long(loaded.hostByte));
        // At full size a black-and-white bitmap shows the colours that were saved,
        // turned round or not.
        const bool blackWhite = paletteBefore.size() == 8 &&
                                ((paletteBefore[0] | paletteBefore[1] | paletteBefore[2]) == 0 ||
                                 (paletteBefore[0] & paletteBefore[1] & paletteBefore[2]) == 0xFF) &&
                                (paletteBefore[0] ^ paletteBefore[4]) == 0xFF &&
                                (paletteBefore[1] ^ paletteBefore[5]) == 0xFF &&
                                (paletteBefore[2] ^ paletteBefore[6]) == 0xFF;
        if (e.R == 0 && layer == e.D && (!inverted || blackWhite) &&
            coloursOf(loaded.image, loaded.palette) != coloursOf(source.image, paletteBefore))
            fuzzFail("the loaded bitmap shows other colours than were saved");
    } else if (!loaded.palette.empty()) {
        fuzzFail("a palette for a file of more than 8 bits per pixel");
    }
    ++stats.checked;
    if (e.D > 0) ++stats.layered;
    if (e.R > 0) ++stats.reduced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ruleChecked = (checkHalvingsRule(), true);
    (void)ruleChecked;
    if (size < PARAMETER_BYTES) return 0;
    const uint32_t width = uint32_t(data[0]) + 1;
    const uint32_t P = kDepths[data[2] % kDepthCount];
    // At most MAX_PLANE_PIXELS pixels over all planes, so that a run stays quick.
    const uint32_t height = std::min(uint32_t(data[1]) + 1, std::max(1u, MAX_PLANE_PIXELS / (width * P)));
    const uint8_t flags = data[4];
    const uint32_t faultKind = (flags >> 2) & 3;
    const uint32_t faultAt = data[7];
    const uint8_t* pixels = data + PARAMETER_BYTES;
    const size_t pixelBytes = size - PARAMETER_BYTES;

    SaveSource source;
    source.image = blankImage(width, height, P);
    const uint32_t mask = P == 32 ? 0xFFFFFFFFu : (uint32_t(1) << P) - 1;
    for (size_t i = 0; pixelBytes != 0 && i < source.image.pixels.size(); ++i) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < (P + 7) / 8; ++b) value = value << 8 | pixels[(i * ((P + 7) / 8) + b) % pixelBytes];
        source.image.pixels[i] = value & mask;
    }
    source.requestedLayers = data[3] & 7;
    const bool sized = flags & 1;
    source.requestedSize[0] = sized ? data[5] : width;
    source.requestedSize[1] = sized ? data[6] : height;
    source.hostByte = 0x100u | data[7];  // only the low 8 bits are saved
    if (P <= 8) {
        source.palette = defaultPalette(P);
        if ((flags & 16) && pixelBytes != 0)
            for (size_t i = 0; i < source.palette.size(); ++i) source.palette[i] = pixels[(i * 7 + 3) % pixelBytes];
        if (P == 1 && (flags & 2)) source.palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    }
    const Bytes paletteBefore = source.palette;

    uint32_t clamped[2] = {source.requestedSize[0], source.requestedSize[1]};
    const Expectation e = expect(width, height, P, source.requestedLayers, clamped);
    // A one-bit image coded with resolution reduction is stored with 1 black: entry 0
    // dark (its mean below 127) turns the palette and the pixels round.
    const bool inverted = P == 1 && e.topLayer > 0 &&
                          (uint32_t(paletteBefore[0]) + paletteBefore[1] + paletteBefore[2]) / 3 < 127;

    krnRemoveMemoryFile(kFileName);
    SaveRequest* request = source.prepare(kFileName);
    const KernelCounts before = kernelCounts();
    krnTestReset();
    if (faultKind == 1) krnTestFailAlloc(faultAt);
    if (faultKind == 2) krnTestFailWrite(faultAt, -1);
    if (faultKind == 3) krnTestFailWrite(faultAt, 0);
    const int32_t result = fuzzModule().fltSave(request);
    const KrnTestCounts calls = krnTestCounts();
    krnTestReset();
    ++stats.saves;
    if (result == FLT_SUCCESS) ++stats.succeeded;
    if (!isEntryPointResult(result)) fuzzFail("fltSave result", result);
    if (source.badArguments) fuzzFail("a save callback got arguments it did not hand out");
    if (source.beginCalls > 1 || source.endCalls != source.beginCalls)
        fuzzFail("saveBegin and saveEnd calls", source.endCalls);
    expectKernelUnchanged(before, "fltSave");
    if (source.requestedLayers != 0 &&
        (source.requestedSize[0] != clamped[0] || source.requestedSize[1] != clamped[1]))
        fuzzFail("the requested size is not clamped to the bitmap's", long(source.requestedSize[0]));

    // The result follows from the request and the fault that struck.
    int32_t expected = FLT_SUCCESS;
    if (e.refused) {
        expected = FLT_ERR_INVALID;
        ++stats.refused;
    } else if (faultKind == 1 && faultAt != 0 && calls.allocs >= faultAt) {
        expected = FLT_ERR_NOMEM;
    } else if (faultKind >= 2 && faultAt != 0 && calls.writes >= faultAt) {
        expected = FLT_ERR_WRITE;
    }
    if (result != expected) {
        std::fprintf(stderr, "%ux%u, %u bits, %u layers, size %ux%u: fltSave %d, expected %d\n", width, height, P,
                     source.requestedLayers, clamped[0], clamped[1], result, expected);
        fuzzFail("fltSave answered otherwise than the request and the fault say");
    }
    if (e.refused && (source.beginCalls != 0 || calls.allocs != 0 || calls.opens != 0))
        fuzzFail("a refused save called back, allocated or opened a file");

    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!krnGetMemoryFile(kFileName, &bytes, &length)) {
        if (result == FLT_SUCCESS) fuzzFail("fltSave succeeded without a file");
        return 0;
    }
    if (result != FLT_SUCCESS) {
        loadForHarm();
    } else {
        const std::vector<uint8_t> file(bytes, bytes + length);
        checkSavedFile(file, source, paletteBefore, e, inverted, (data[3] >> 3) & 3, data[3] & 32);
        keepSavedFile(file, P, e, width, height);
    }
    krnRemoveMemoryFile(kFileName);
    return 0;
}
