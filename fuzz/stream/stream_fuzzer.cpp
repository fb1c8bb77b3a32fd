// Fuzzes the decoder's byte-stream input directly: a file's stream after the header
// (and the palette segment) is fed to feedDecoder in blocks whose sizes the input
// chooses, 1 to 1024 bytes, varying from block to block. Where a block ends must not
// matter: the same file fed in blocks of 1024 bytes, as the loader reads it, must end
// with the same status and deliver the same rows (y, flags, bytes) in the same order.
// Every status is one the byte-stream input may return, FLT_NEED_MORE only with the
// whole block consumed; setupDecoder answers with its own codes and a failed setup
// holds nothing; freeDecoder gives back every block. Every delivered row, of the final
// pass or of an intermediate one, agrees with the reference decoder's row of its
// layer, and at full size every row of the image is delivered. A header too large to
// decode quickly is only set up and released, with the kernel's memory cut to
// MAX_SETUP_BYTES so that what cannot be had is refused.
//
// Input: eight parameter bytes, then the file.
//   [0] bitmap size: bits 0-1 choose full size (0), the size of layer D - k with k in
//       bits 2-4 (1), width [1] and height [2] (2), or width [1] and height 0 (3)
//   [1] [2] width and height for choices 2 and 3
//   [3] requestedPasses, signed
//   [4] bit 0: decode DPON layers with this module's table (DECODE_OWN_DP_TABLE);
//       bit 1: the row callback answers 0 from row 3 on;
//       bit 2: the kernel fails the n-th allocation of both runs (n = [5])
//   [5] n, the allocation that fails
//   [6] [7] block sizes, used in turn: a byte b gives b + 1 bytes below 128, and
//       (b - 127) * 8 bytes (8 to 1024) from 128 on
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/decoder.h"
#include "filter/load_sink.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/markers.h"
#include "fuzz/common/fuzz_checks.h"
#include "kernel/kernel_test.h"
#include "tests/reference/reference_decoder.h"

namespace {

constexpr size_t PARAMETER_BYTES = 8;
constexpr uint32_t LOADER_BLOCK = 1024;
// Files whose full decode would take longer than a fuzzer's patience are skipped:
// width x height x planes above this.
constexpr uint64_t MAX_PIXELS = uint64_t(1) << 20;
// The reference decoder checks files up to this many pixels over all layers and planes.
constexpr uint64_t MAX_COMPARED_PIXELS = uint64_t(1) << 20;
// The kernel's memory for setting up the decoder of a large header.
constexpr uint64_t MAX_SETUP_BYTES = uint64_t(64) << 20;

struct Stats {
    unsigned long runs = 0, completed = 0, aborted = 0, failed = 0, ranOut = 0, compared = 0, rows = 0;
    unsigned long largeSetups = 0, largeRefused = 0;
    ~Stats() {
        if (std::getenv("JBIG_FUZZ_STATS") != nullptr)
            std::fprintf(stderr,
                         "streams %lu: complete %lu, aborted %lu, failed %lu, ran out %lu; "
                         "compared with the reference %lu (%lu rows); large headers set up %lu, refused %lu\n",
                         runs, completed, aborted, failed, ranOut, compared, rows, largeSetups, largeRefused);
    }
} stats;

struct Delivered {
    uint32_t layer;  // the layer the row belongs to
    uint32_t y;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};

// What the row callback saw, and what it checks each row against.
struct RowLog {
    const DecoderState* state = nullptr;
    const BitmapDescriptor* bitmap = nullptr;
    uint32_t callbackValue = 0;
    bool stopFromRow3 = false;
    std::vector<Delivered> rows;
};

struct CallbackRecord {
    uint32_t first;  // not the value that keeps the palette
    RowLog* log;
};

int32_t putRow(void* record, BitmapDescriptor* bitmap, const uint8_t* row, uint32_t flags, uint32_t y,
               uint32_t rowCount, uint32_t callbackValue) {
    RowLog& log = *static_cast<CallbackRecord*>(record)->log;
    const DecoderState& state = *log.state;
    if (bitmap != log.bitmap) fuzzFail("loadPutRow: not the request's bitmap");
    if (callbackValue != log.callbackValue) fuzzFail("loadPutRow: not the request's callback value");
    if (rowCount != 1) fuzzFail("loadPutRow: row count", long(rowCount));
    if (row == nullptr) fuzzFail("loadPutRow: no row");
    if ((flags & ~15u) != 0) fuzzFail("loadPutRow: unknown flags", long(flags));

    // The row belongs to the layer of the stripe that just ended.
    const uint32_t d = state.D == 0 ? 0 : currentLayer(&state);
    const LayerGeometry layer = state.D == 0 ? LayerGeometry{state.XD, state.YD, bytesPerRow(state.XD), state.L0}
                                             : layerGeometry(&state, d);
    if (y >= layer.height) fuzzFail("loadPutRow: a row below its layer", long(y));
    if (((flags & FLT_ROW_TOP) != 0) != (y == 0)) fuzzFail("loadPutRow: the top flag", long(y));
    if (((flags & FLT_ROW_BOTTOM) != 0) != (y + 1 == layer.height)) fuzzFail("loadPutRow: the bottom flag", long(y));
    if (state.D == 0 && (flags & 3) != 3) fuzzFail("loadPutRow: pass flags of a single layer", long(flags));
    if (state.D > 0 && (flags & FLT_ROW_FINAL_PASS) != 0 && d != state.targetLayer)
        fuzzFail("loadPutRow: a final-pass row of another layer than the target", long(d));

    // The row buffer holds a row of the bitmap, and of the layer where that is wider
    // (the decoder never cuts a row); all of it is read, so that the sanitizers see a
    // short buffer.
    const uint32_t bytes = uint32_t(state.P) * std::max(bytesPerRow(state.sink.bitmapWidth), layer.bpl);
    log.rows.push_back(Delivered{d, y, flags, std::vector<uint8_t>(row, row + bytes)});
    return log.stopFromRow3 && y >= 3 ? 0 : 1;
}

struct Settings {
    uint32_t bitmapWidth = 0;
    uint32_t bitmapHeight = 0;
    int32_t requestedPasses = 0;
    uint32_t setupFlags = 0;
    bool stopFromRow3 = false;
    uint32_t failAlloc = 0;  // 0: no fault
    uint8_t sizeCodes[2] = {0, 0};
};

uint32_t blockSize(uint8_t code) { return code < 128 ? uint32_t(code) + 1 : (uint32_t(code) - 127) * 8; }

struct Run {
    int32_t setup = 0;
    int32_t status = 0;  // the last feedDecoder result
    uint32_t consumed = 0;
    RowLog log;
};

bool isStreamStatus(int32_t status) {
    switch (status) {
        case FLT_NEED_MORE:
        case FLT_SUCCESS:
        case FLT_ABORTED:
        case FLT_ERR_DATA:
        case FLT_ERR_NOMEM:
            return true;
        default:
            return false;
    }
}

// Sets up a decoder and feeds stream in blocks of the given sizes in turn (whole
// blocks of the loader when wholeBlocks), the way the loader does, each block in a
// buffer of its own so that a read past it is caught.
void decode(const uint8_t* header, const uint8_t* stream, uint32_t length, const Settings& settings,
            bool wholeBlocks, Run& run) {
    BitmapDescriptor bitmap{};
    bitmap.width = settings.bitmapWidth;
    bitmap.height = settings.bitmapHeight;
    run.log.bitmap = &bitmap;
    run.log.callbackValue = 0xC0FFEE;
    run.log.stopFromRow3 = settings.stopFromRow3;
    CallbackRecord record{0, &run.log};
    LoadRequest request{};
    request.fileName = "";
    request.bitmap = &bitmap;
    request.loadPutRow = putRow;
    request.callbackValue = run.log.callbackValue;
    request.requestedPasses = settings.requestedPasses;
    request.callbackRecord = &record;

    const KernelCounts before = kernelCounts();
    krnTestReset();
    if (settings.failAlloc != 0) krnTestFailAlloc(settings.failAlloc);
    DecoderState state;
    run.log.state = &state;
    run.setup = setupDecoderFor(&state, header, &request, settings.setupFlags);
    if (run.setup != FLT_SUCCESS) {
        krnTestReset();
        if (run.setup != FLT_ERR_FORMAT && run.setup != FLT_ERR_UNSUPPORTED && run.setup != FLT_ERR_NOMEM)
            fuzzFail("setupDecoder result", run.setup);
        expectKernelUnchanged(before, "a failed setupDecoder");
        return;
    }

    uint32_t offset = 0;
    uint32_t block = 0;
    std::vector<uint8_t> buffer;
    run.status = FLT_NEED_MORE;
    while (run.status == FLT_NEED_MORE && offset < length) {
        const uint32_t wanted = wholeBlocks ? LOADER_BLOCK : blockSize(settings.sizeCodes[block++ % 2]);
        const uint32_t size = std::min(wanted, length - offset);
        buffer.assign(stream + offset, stream + offset + size);
        uint32_t position = 0;
        run.status = feedDecoder(&state, buffer.data(), size, &position);
        if (!isStreamStatus(run.status)) fuzzFail("feedDecoder status", run.status);
        if (position > size) fuzzFail("feedDecoder moved past its block", long(position));
        if (run.status == FLT_NEED_MORE && position != size)
            fuzzFail("FLT_NEED_MORE with bytes left in the block", long(size - position));
        offset += position;
    }
    run.consumed = offset;
    freeDecoder(&state);
    krnTestReset();
    run.log.state = nullptr;
    expectKernelUnchanged(before, "freeDecoder");
}

// Every delivered row against the reference decoder's row of its layer; with
// everyRow, also that each row of the full-size layer came.
void compareWithReference(const uint8_t* file, size_t size, const Run& run, bool ownDpTable, bool everyRow) {
    const uint32_t D = file[BIH_D];
    const uint32_t P = file[BIH_P];
    ReferenceOptions options;
    options.allowDpon = ownDpTable;
    const ReferenceResult reference = referenceDecode(std::vector<uint8_t>(file, file + size), options);
    // Compared only where the reference decoded the whole file or up to where it ends;
    // after a segment it refuses, the decoder may have gone on.
    if (reference.layers.size() != D + 1 || !(reference.ok || reference.truncated)) return;
    ++stats.compared;
    uint32_t fullRows = 0;
    for (const Delivered& row : run.log.rows) {
        const Image& layer = reference.layers[row.layer];
        if (row.y >= layer.height) continue;  // a NEWLEN came after the row
        ++stats.rows;
        if (row.layer == D && (row.flags & FLT_ROW_FINAL_PASS) != 0) ++fullRows;
        for (uint32_t x = 0; x < layer.width; ++x) {
            uint32_t value = 0;
            for (uint32_t b = 0; b < P; ++b) {
                const uint64_t bit = uint64_t(x) * P + b;
                value = value << 1 | ((row.bytes[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
            }
            if (value != layer.at(x, row.y)) {
                std::fprintf(stderr, "layer %u pixel (%u, %u), flags %u: decoder %u, reference %u; reference says \"%s\"\n",
                             row.layer, x, row.y, row.flags, value, layer.at(x, row.y), reference.error.c_str());
                fuzzFail("the decoder and the reference decoder disagree on a pixel");
            }
        }
    }
    if (everyRow && reference.ok && !reference.aborted && fullRows < reference.layers[D].height)
        fuzzFail("the decoder delivered fewer rows than the reference decoded", long(fullRows));
}

// A header too large to decode in a fuzzer's time: set up with little memory, then released.
void setUpOnly(const uint8_t* header, const Settings& settings) {
    BitmapDescriptor bitmap{};
    bitmap.width = settings.bitmapWidth;
    bitmap.height = settings.bitmapHeight;
    RowLog log;
    CallbackRecord record{0, &log};
    LoadRequest request{};
    request.fileName = "";
    request.bitmap = &bitmap;
    request.loadPutRow = putRow;
    request.requestedPasses = settings.requestedPasses;
    request.callbackRecord = &record;
    const KernelCounts before = kernelCounts();
    krnTestReset();
    krnTestSetMemoryLimit(MAX_SETUP_BYTES);
    if (settings.failAlloc != 0) krnTestFailAlloc(settings.failAlloc);
    DecoderState state;
    const int32_t setup = setupDecoderFor(&state, header, &request, settings.setupFlags);
    ++stats.largeSetups;
    if (setup == FLT_SUCCESS) {
        freeDecoder(&state);
    } else {
        ++stats.largeRefused;
        if (setup != FLT_ERR_FORMAT && setup != FLT_ERR_UNSUPPORTED && setup != FLT_ERR_NOMEM)
            fuzzFail("setupDecoder result", setup);
    }
    krnTestReset();
    expectKernelUnchanged(before, setup == FLT_SUCCESS ? "freeDecoder" : "a failed setupDecoder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PARAMETER_BYTES + BIH_SIZE) return 0;
    const uint8_t* params = data;
    const uint8_t* file = data + PARAMETER_BYTES;
    const size_t fileSize = size - PARAMETER_BYTES;
    // The decoder is set up only for a header that the loader accepts.
    if (validateHeader(file) != FLT_SUCCESS) return 0;
    const uint32_t D = file[BIH_D];
    const uint32_t P = file[BIH_P];
    const uint32_t XD = readBE32(file + BIH_XD);
    const uint32_t YD = readBE32(file + BIH_YD);
    const bool large = uint64_t(XD) * YD * P > MAX_PIXELS;

    Settings settings;
    const uint32_t sizeChoice = params[0] & 3;
    if (sizeChoice == 0 || sizeChoice == 1) {
        const uint32_t k = sizeChoice == 0 ? 0 : (params[0] >> 2) & 7;
        settings.bitmapWidth = ceilShift(XD, k);
        settings.bitmapHeight = ceilShift(YD, k);
    } else {
        settings.bitmapWidth = params[1];
        settings.bitmapHeight = sizeChoice == 2 ? params[2] : 0;
    }
    settings.requestedPasses = int8_t(params[3]);
    settings.setupFlags = (params[4] & 1) ? DECODE_OWN_DP_TABLE : 0;
    settings.stopFromRow3 = params[4] & 2;
    settings.failAlloc = (params[4] & 4) ? params[5] : 0;
    settings.sizeCodes[0] = params[6];
    settings.sizeCodes[1] = params[7];
    if (large) {
        setUpOnly(file, settings);
        return 0;
    }

    // The stream starts where the loader would start it: after the palette segment
    // when the ten bytes after the header carry its tag (P <= 8 only).
    size_t start = BIH_SIZE;
    if (P <= 8) {
        if (fileSize < BIH_SIZE + PALETTE_HEAD_LENGTH) return 0;  // the loader stops at the short head
        const uint8_t* head = file + BIH_SIZE;
        if (isPaletteTag(head)) {
            const uint32_t lc = uint32_t(head[4]) << 8 | head[5];
            if (lc < 4) return 0;
            start = BIH_SIZE + PALETTE_HEAD_LENGTH + (lc - 4);
            if (start > fileSize) return 0;  // the palette is short
        }
    }
    const uint8_t* stream = file + start;
    const uint32_t length = uint32_t(fileSize - start);

    Run split;
    decode(file, stream, length, settings, false, split);
    Run whole;
    decode(file, stream, length, settings, true, whole);
    ++stats.runs;

    if (split.setup != whole.setup) fuzzFail("setupDecoder answered differently for the same header");
    if (split.setup != FLT_SUCCESS) return 0;
    if (split.status != whole.status) {
        std::fprintf(stderr, "split blocks end with %d after %u bytes, whole blocks with %d after %u bytes\n",
                     split.status, split.consumed, whole.status, whole.consumed);
        fuzzFail("where the blocks end changed the final status");
    }
    if (split.consumed != whole.consumed) fuzzFail("where the blocks end changed where decoding stopped");
    if (split.log.rows.size() != whole.log.rows.size())
        fuzzFail("where the blocks end changed the number of rows", long(split.log.rows.size()));
    for (size_t i = 0; i < split.log.rows.size(); ++i) {
        const Delivered& a = split.log.rows[i];
        const Delivered& b = whole.log.rows[i];
        if (a.y != b.y || a.flags != b.flags || a.bytes != b.bytes) {
            std::fprintf(stderr, "delivery %zu: row %u flags %u, whole blocks row %u flags %u\n", i, a.y, a.flags,
                         b.y, b.flags);
            fuzzFail("where the blocks end changed a delivered row");
        }
    }
    switch (split.status) {
        case FLT_SUCCESS: ++stats.completed; break;
        case FLT_ABORTED: ++stats.aborted; break;
        case FLT_NEED_MORE: ++stats.ranOut; break;
        default: ++stats.failed; break;
    }

    uint64_t referencePixels = 0;
    for (uint32_t d = 0; d <= D; ++d) referencePixels += uint64_t(ceilShift(XD, D - d)) * ceilShift(YD, D - d) * P;
    if (referencePixels <= MAX_COMPARED_PIXELS && !split.log.rows.empty()) {
        const bool everyRow = sizeChoice == 0 && !settings.stopFromRow3 && settings.failAlloc == 0 &&
                              (split.status == FLT_SUCCESS || split.status == FLT_ABORTED);
        compareWithReference(file, fileSize, split, settings.setupFlags & DECODE_OWN_DP_TABLE, everyRow);
    }
    return 0;
}
