// Fuzzes the reading entry points with arbitrary files: fltInfo, fltEnumDimensions
// and fltLoad on an in-memory file of the stand-in kernel. Every call must return a
// result code an entry point may return and give back every block, handle and
// palette. Where the load delivers the full-size picture of a file that the reference
// decoder also reads, the two must agree on every delivered pixel.
//
// Input: six parameter bytes, then the file.
//   [0] bitmap size: bits 0-1 choose full size (0), the size of layer D - k with k in
//       bits 2-4 (1), width [1] and height [2] (2), or width [1] and height 0 (3)
//   [1] [2] width and height for choices 2 and 3
//   [3] requestedPasses, signed
//   [4] bit 0: the callback record asks the loader to keep the palette (139);
//       bit 1: the row callback answers 0 from row 3 on;
//       bits 2-3: the kernel fails the n-th allocation (1), read (2), or cuts the n-th read short (3);
//       bits 4-7: where the loader's 1024-byte reads end, an index into kSplits: every
//       read of 1024 bytes delivers at most the next size of the pattern, in turn
//   [5] n, the call that fails
//
// The loader takes a short read as a block of its own (only 0 ends the file), so with
// a split pattern and no fault the load must end as it does with whole blocks and
// deliver the same rows; a palette whose entries come in one read of 1024 bytes or
// more is the one exception: a short read of them is a short palette.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_module.h"
#include "kernel/kernel_host.h"
#include "kernel/kernel_test.h"
#include "tests/reference/reference_decoder.h"

namespace {

constexpr size_t PARAMETER_BYTES = 6;
// Loads whose full decode would take longer than a fuzzer's patience are skipped:
// width x height x planes above this.
constexpr uint64_t MAX_LOAD_PIXELS = uint64_t(1) << 20;
// The reference decoder checks loads up to this many pixels over all layers and planes.
constexpr uint64_t MAX_COMPARED_PIXELS = uint64_t(1) << 20;

const char* const kFileName = "mem:fuzz-load";

// Split patterns: the sizes that successive reads of 1024 bytes deliver at most, in
// turn (0: the whole block). Entry 0 leaves the reads alone.
struct SplitPattern {
    uint16_t sizes[6];
    uint32_t count;
};
const SplitPattern kSplits[16] = {
    {{0}, 0},
    {{1}, 1},
    {{2}, 1},
    {{3}, 1},
    {{7}, 1},
    {{100}, 1},
    {{511}, 1},
    {{1023}, 1},
    {{1, 1023}, 2},
    {{0, 1}, 2},
    {{2, 3, 5, 7, 11, 13}, 6},
    {{1000, 1, 24}, 3},
    {{0, 0, 0, 17}, 4},
    {{64, 256, 512, 1}, 4},
    {{1023, 0, 1}, 3},
    {{5, 0, 300, 9, 1, 700}, 6},
};

// With JBIG_FUZZ_STATS set, how many loads succeeded and how many the reference checked
// are printed at exit.
struct Stats {
    unsigned long loads = 0, succeeded = 0, compared = 0, rows = 0, splitCompared = 0;
    ~Stats() {
        if (std::getenv("JBIG_FUZZ_STATS") != nullptr)
            std::fprintf(stderr,
                         "loads %lu, succeeded %lu, compared with the reference %lu (%lu rows), "
                         "split loads compared with whole blocks %lu\n",
                         loads, succeeded, compared, rows, splitCompared);
    }
} stats;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t ceilShift(uint32_t x, uint32_t n) {
    if (n >= 32) return x != 0;
    return (x >> n) + ((x & ((uint32_t(1) << n) - 1)) != 0);
}

struct RowSink {
    BitmapDescriptor* bitmap = nullptr;
    uint32_t callbackValue = 0;
    uint32_t planes = 1;
    uint32_t rowBytes = 0;   // the part of each row that the host reads
    bool stopFromRow3 = false;
    bool keepFinalRows = false;
    std::map<uint32_t, std::vector<uint8_t>> finalRows;  // y -> row, final pass only
    uint32_t rows = 0;      // rows delivered
    uint32_t checksum = 0;  // over every delivered row's y, flags and bytes, in order
};

// The callback record: its first field says whether the loader keeps the palette.
struct CallbackRecord {
    uint32_t first;
    RowSink* sink;
};

int32_t putRow(void* record, BitmapDescriptor* bitmap, const uint8_t* row, uint32_t flags, uint32_t y,
               uint32_t rowCount, uint32_t callbackValue) {
    RowSink& sink = *static_cast<CallbackRecord*>(record)->sink;
    if (bitmap != sink.bitmap) fuzzFail("loadPutRow: not the request's bitmap");
    if (callbackValue != sink.callbackValue) fuzzFail("loadPutRow: not the request's callback value");
    if (rowCount != 1) fuzzFail("loadPutRow: row count", long(rowCount));
    if (row == nullptr) fuzzFail("loadPutRow: no row");
    if ((flags & ~15u) != 0) fuzzFail("loadPutRow: unknown flags", long(flags));
    // Read what a host reads of the row, so that the sanitizers see a short buffer.
    ++sink.rows;
    sink.checksum = (sink.checksum * 31 + y) * 31 + flags;
    for (uint32_t i = 0; i < sink.rowBytes; ++i) sink.checksum = sink.checksum * 31 + row[i];
    if (sink.keepFinalRows && (flags & FLT_ROW_FINAL_PASS)) sink.finalRows[y].assign(row, row + sink.rowBytes);
    return sink.stopFromRow3 && y >= 3 ? 0 : 1;
}

uint32_t pixelOfRow(const std::vector<uint8_t>& row, uint32_t x, uint32_t planes) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < planes; ++b) {
        const uint64_t bit = uint64_t(x) * planes + b;
        value = value << 1 | ((row[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
    }
    return value;
}

void fuzzInfoAndEnum(const uint8_t* file, size_t size) {
    const FuzzModule& module = fuzzModule();
    const KernelCounts before = kernelCounts();

    FileInfoRecord info{};
    InfoRequest request{};
    request.fileHandle = krnOpen(kFileName, KRN_READ_FLAGS, KRN_MODE_READ);
    if (request.fileHandle < 0) fuzzFail("cannot open the in-memory file");
    request.info = &info;
    request.requestedWidth = 100;
    request.requestedHeight = 0;
    const int32_t infoResult = module.fltInfo(&request);
    if (infoResult != FLT_SUCCESS && infoResult != FLT_ERR_READ && infoResult != FLT_ERR_FORMAT)
        fuzzFail("fltInfo result", infoResult);
    krnClose(request.fileHandle);
    expectKernelUnchanged(before, "fltInfo");

    int32_t count = -1;
    EnumRequest enumRequest{kFileName, nullptr, &count};
    const int32_t enumResult = module.fltEnumDimensions(&enumRequest);
    if (enumResult != FLT_SUCCESS && enumResult != FLT_ERR_OPEN && enumResult != FLT_ERR_READ &&
        enumResult != FLT_ERR_FORMAT)
        fuzzFail("fltEnumDimensions result", enumResult);
    if (enumResult == FLT_SUCCESS) {
        // Only a file with an accepted header gets this far: one size per layer 0..D.
        if (size < 20 || count != int32_t(file[1]) + 1) fuzzFail("fltEnumDimensions count", count);
        std::vector<DimensionEntry> sizes(size_t(count) + 1, DimensionEntry{0xDEAD, 0xBEEF});
        int32_t second = -1;
        enumRequest.sizes = sizes.data();
        enumRequest.count = &second;
        if (module.fltEnumDimensions(&enumRequest) != FLT_SUCCESS || second != count)
            fuzzFail("fltEnumDimensions answered differently the second time");
        if (sizes[size_t(count)].width != 0xDEAD) fuzzFail("fltEnumDimensions wrote past its entries");
        const uint32_t D = file[1];
        for (uint32_t i = 0; i <= D; ++i)
            if (sizes[i].width != ceilShift(be32(file + 4), D - i) || sizes[i].height != ceilShift(be32(file + 8), D - i))
                fuzzFail("fltEnumDimensions size of layer", long(i));
    }
    expectKernelUnchanged(before, "fltEnumDimensions");
}

// The result codes fltLoad may give for a request with a file name, a bitmap and a
// callback: its own, and those of the decoder's setup and byte-stream input.
bool isLoadResult(int32_t result) {
    switch (result) {
        case FLT_SUCCESS:
        case FLT_ERR_FORMAT:
        case FLT_ERR_READ:
        case FLT_ERR_NOMEM:
        case FLT_ERR_UNSUPPORTED:
        case FLT_ERR_DATA:
            return true;
        default:
            return false;
    }
}

// One fltLoad of the in-memory file into bitmap, rows into sink, with the kernel's
// fault plan and split pattern; checks the result code and that nothing is left.
int32_t runLoad(BitmapDescriptor& bitmap, RowSink& sink, uint32_t recordFirst, int32_t requestedPasses,
                uint32_t faultKind, uint32_t faultAt, const SplitPattern& split) {
    CallbackRecord record{recordFirst, &sink};
    LoadRequest request{};
    request.fileName = kFileName;
    request.bitmap = &bitmap;
    request.loadPutRow = putRow;
    request.callbackValue = sink.callbackValue;
    request.requestedPasses = requestedPasses;
    request.callbackRecord = &record;

    const KernelCounts before = kernelCounts();
    krnTestReset();
    if (faultKind == 1) krnTestFailAlloc(faultAt);
    if (faultKind == 2) krnTestFailRead(faultAt, -1);
    if (faultKind == 3) krnTestFailRead(faultAt, 0);
    if (split.count != 0) krnTestShortReads(1024, split.sizes, split.count);
    const int32_t result = fuzzModule().fltLoad(&request);
    krnTestReset();
    ++stats.loads;
    if (result == FLT_SUCCESS) ++stats.succeeded;
    if (!isLoadResult(result)) fuzzFail("fltLoad result", result);
    if (bitmap.palette != nullptr) krnDestroyPalette(bitmap.palette);
    bitmap.palette = nullptr;
    expectKernelUnchanged(before, "fltLoad");
    return result;
}

// The palette entries of a file come in one read of 1024 bytes or more, which a split
// pattern may cut short.
bool paletteReadIsSplit(const uint8_t* file, size_t size, uint32_t P) {
    if (P > 8 || size < 30 || file[27] != 'J' || file[28] != 'B' || file[29] != 'G') return false;
    const uint32_t lc = uint32_t(file[24]) << 8 | file[25];
    return lc >= 4 && lc - 4 >= 1024;
}

void fuzzLoad(const uint8_t* params, const uint8_t* file, size_t size) {
    // The header's sizes, when there is one, choose the bitmap.
    uint32_t XD = 1, YD = 1, D = 0, P = 1;
    if (size >= 20) {
        D = file[1];
        P = file[2] == 0 ? 1 : file[2];
        XD = be32(file + 4);
        YD = be32(file + 8);
    }
    const bool headerFits = size >= 20 && XD >= 1 && XD <= 65535 && YD >= 1 && YD <= 65535 && P <= 32;
    if (headerFits && uint64_t(XD) * YD * P > MAX_LOAD_PIXELS) return;

    BitmapDescriptor bitmap{};
    const uint32_t sizeChoice = params[0] & 3;
    if (sizeChoice == 0 || sizeChoice == 1) {
        const uint32_t k = sizeChoice == 0 ? 0 : (params[0] >> 2) & 7;
        bitmap.width = headerFits ? ceilShift(XD, k) : 1;
        bitmap.height = headerFits ? ceilShift(YD, k) : 1;
    } else {
        bitmap.width = params[1];
        bitmap.height = sizeChoice == 2 ? params[2] : 0;
    }
    const uint32_t recordFirst = (params[4] & 1) ? FLT_KEEP_PALETTE : 0u;
    const int32_t requestedPasses = int8_t(params[3]);
    const uint32_t faultKind = (params[4] >> 2) & 3;
    const uint32_t faultAt = params[5];
    const SplitPattern& split = kSplits[params[4] >> 4];

    RowSink sink;
    sink.bitmap = &bitmap;
    sink.callbackValue = 0x5EED;
    sink.planes = P;
    sink.rowBytes = uint32_t((uint64_t(bitmap.width) * P + 7) / 8);
    sink.stopFromRow3 = params[4] & 2;
    uint64_t referencePixels = 0;
    if (headerFits)
        for (uint32_t d = 0; d <= D; ++d) referencePixels += uint64_t(ceilShift(XD, D - d)) * ceilShift(YD, D - d) * P;
    sink.keepFinalRows = headerFits && sizeChoice == 0 && faultKind == 0 && !sink.stopFromRow3 &&
                         referencePixels <= MAX_COMPARED_PIXELS;

    const int32_t result = runLoad(bitmap, sink, recordFirst, requestedPasses, faultKind, faultAt, split);

    if (split.count != 0 && faultKind == 0) {
        // The same load in whole blocks.
        BitmapDescriptor wholeBitmap{};
        wholeBitmap.width = bitmap.width;
        wholeBitmap.height = bitmap.height;
        RowSink whole;
        whole.bitmap = &wholeBitmap;
        whole.callbackValue = sink.callbackValue;
        whole.planes = sink.planes;
        whole.rowBytes = sink.rowBytes;
        whole.stopFromRow3 = sink.stopFromRow3;
        const int32_t wholeResult = runLoad(wholeBitmap, whole, recordFirst, requestedPasses, 0, 0, kSplits[0]);
        const bool shortPalette = result == FLT_ERR_FORMAT && paletteReadIsSplit(file, size, P);
        if (!shortPalette) {
            ++stats.splitCompared;
            if (result != wholeResult) {
                std::fprintf(stderr, "split load %d, whole blocks %d\n", result, wholeResult);
                fuzzFail("a split load ended otherwise than in whole blocks");
            }
            if (sink.rows != whole.rows || sink.checksum != whole.checksum)
                fuzzFail("a split load delivered other rows than in whole blocks", long(sink.rows));
        }
    }

    if (!sink.keepFinalRows || result != FLT_SUCCESS) return;
    // The module's own table is not the standard's, so the loader refuses progressive
    // DPON files; the reference decodes them only on request. Same here.
    ReferenceOptions options;
    options.allowDpon = false;
    const ReferenceResult reference = referenceDecode(std::vector<uint8_t>(file, file + size), options);
    // Compared only where the reference decoded the whole file or up to where it ends;
    // after a segment it refuses, the module may have gone on.
    if (reference.layers.size() != D + 1 || !(reference.ok || reference.truncated)) return;
    const Image& full = reference.layers[D];
    ++stats.compared;
    uint32_t rowsCompared = 0;
    for (const auto& [y, row] : sink.finalRows) {
        if (y >= full.height) continue;  // a NEWLEN came after the row
        ++rowsCompared;
        ++stats.rows;
        for (uint32_t x = 0; x < full.width && uint64_t(x + 1) * P <= uint64_t(row.size()) * 8; ++x)
            if (pixelOfRow(row, x, P) != full.at(x, y)) {
                std::fprintf(stderr, "pixel (%u, %u): module %u, reference %u; reference says \"%s\"\n", x, y,
                             pixelOfRow(row, x, P), full.at(x, y), reference.error.c_str());
                fuzzFail("the module and the reference decoder disagree on a pixel");
            }
    }
    if (reference.ok && !reference.aborted && rowsCompared < full.height)
        fuzzFail("the module delivered fewer rows than the reference decoded", long(rowsCompared));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PARAMETER_BYTES) return 0;
    const uint8_t* file = data + PARAMETER_BYTES;
    const size_t fileSize = size - PARAMETER_BYTES;
    krnPutMemoryFile(kFileName, file, uint32_t(fileSize));
    fuzzInfoAndEnum(file, fileSize);
    fuzzLoad(data, file, fileSize);
    krnRemoveMemoryFile(kFileName);
    return 0;
}
