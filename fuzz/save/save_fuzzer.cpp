// Fuzzes fltSave with small images of every pixel depth, layer counts, requested
// sizes and kernel failures. Every save must return a result code an entry point may
// return, call saveEnd once for its saveBegin and give back every block and handle.
// A successful save must decode, through the reference decoder and through fltLoad,
// to the pixels it was given (complemented where a dark one-bit palette was turned
// round); a failed one leaves a file that loads without harm.
//
// Input: eight parameter bytes, then pixel bytes (repeated to fill the image).
//   [0] width - 1   [1] height - 1 (lowered for deep pixels)
//   [2] bits per pixel, an index into 1 2 3 4 8 12 16 24 32
//   [3] requestedLayers (low 3 bits)
//   [4] bit 0: a requested size of [5] x [6]; bit 1: palette entry 0 black (one bit);
//       bits 2-3: the kernel fails the n-th allocation (1), write (2), or cuts it short (3)
//   [7] n, the call that fails
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_module.h"
#include "kernel/kernel_host.h"
#include "kernel/kernel_test.h"
#include "tests/reference/reference_decoder.h"
#include "tests/save/save_harness.h"

namespace {

constexpr size_t PARAMETER_BYTES = 8;
constexpr uint32_t MAX_PLANE_PIXELS = 1u << 18;
constexpr uint32_t kDepths[] = {1, 2, 3, 4, 8, 12, 16, 24, 32};
const char* const kFileName = "mem:fuzz-save";

// With JBIG_FUZZ_STATS set, how many saves succeeded and how many were read back are
// printed at exit.
struct Stats {
    unsigned long saves = 0, succeeded = 0, checked = 0;
    ~Stats() {
        if (std::getenv("JBIG_FUZZ_STATS") != nullptr)
            std::fprintf(stderr, "saves %lu, succeeded %lu, read back and compared %lu\n", saves, succeeded, checked);
    }
} stats;

void loadForHarm() {
    const KernelCounts before = kernelCounts();
    const LoadedImage loaded = loadImage(fuzzModule().fltLoad, kFileName, 64, 64, 1, -1);
    if (!isEntryPointResult(loaded.result)) fuzzFail("fltLoad result", loaded.result);
    expectKernelUnchanged(before, "fltLoad of a saved file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PARAMETER_BYTES) return 0;
    const uint32_t width = uint32_t(data[0]) + 1;
    const uint32_t P = kDepths[data[2] % 9];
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
    if (sized) {
        source.requestedSize[0] = data[5];
        source.requestedSize[1] = data[6];
    }
    const bool darkFirst = P == 1 && (flags & 2);
    if (darkFirst) source.palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};

    krnTestRemoveMemFile(kFileName);
    SaveRequest* request = source.prepare(kFileName);
    const KernelCounts before = kernelCounts();
    krnTestReset();
    if (faultKind == 1) krnTestFailAlloc(faultAt);
    if (faultKind == 2) krnTestFailWrite(faultAt, -1);
    if (faultKind == 3) krnTestFailWrite(faultAt, 0);
    const int32_t result = fuzzModule().fltSave(request);
    krnTestReset();
    ++stats.saves;
    if (result == FLT_SUCCESS) ++stats.succeeded;
    if (!isEntryPointResult(result)) fuzzFail("fltSave result", result);
    if (source.badArguments) fuzzFail("a save callback got arguments it did not hand out");
    if (source.beginCalls > 1 || source.endCalls != source.beginCalls)
        fuzzFail("saveBegin and saveEnd calls", source.endCalls);
    expectKernelUnchanged(before, "fltSave");

    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!krnTestGetMemFile(kFileName, &bytes, &length)) {
        if (result == FLT_SUCCESS) fuzzFail("fltSave succeeded without a file");
        return 0;
    }
    if (result != FLT_SUCCESS || sized || length < 20) {
        loadForHarm();
        krnTestRemoveMemFile(kFileName);
        return 0;
    }

    // The file holds the image, complemented when the save turned a dark entry 0 round
    // (one bit, several layers).
    const std::vector<uint8_t> file(bytes, bytes + length);
    const uint32_t D = file[1];
    TestImage stored = source.image;
    if (darkFirst && D > 0) stored = complementOf(stored);
    const ReferenceResult reference = referenceDecode(file);
    if (!reference.ok) {
        std::fprintf(stderr, "reference decoder: %s\n", reference.error.c_str());
        fuzzFail("a saved file the reference decoder does not read");
    }
    const ReferenceImage& full = reference.layers[D];
    if (full.width != width || full.height != height) fuzzFail("the saved file's size", long(full.width));
    if (full.pixels != stored.pixels) fuzzFail("the reference decoder reads other pixels than were saved");

    const KernelCounts beforeLoad = kernelCounts();
    LoadedImage loaded = loadImage(fuzzModule().fltLoad, kFileName, width, height, P);
    if (loaded.result != FLT_SUCCESS) fuzzFail("fltLoad of a saved file", loaded.result);
    expectKernelUnchanged(beforeLoad, "fltLoad of a saved file");
    if (loaded.image.pixels != stored.pixels) fuzzFail("fltLoad reads other pixels than were saved");
    ++stats.checked;
    krnTestRemoveMemFile(kFileName);
    return 0;
}
