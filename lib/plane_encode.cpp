// The planes of a gray image coded on threads (plane_encode.h). A plane's encoder
// codes stripe s of layer d of its plane exactly as the many-plane encoder does (the
// coder, adaptive pixel and typical state are the plane's own there too, and every
// stripe is flushed and ends with its own marker), so each plane's stream after its
// header is that plane's stripes, lowest layer first, and the whole stream is those
// stripes in the header's order.
#include "lib/plane_encode.h"

#include <cstring>

#include "encoder/encode_image.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/stripe_order.h"
#include "lib/stripe_scan.h"
#include "lib/worker_threads.h"

namespace {

// The rows a single layer gathers before its planes are coded side by side: whole
// stripes, at least this many rows.
inline constexpr uint32_t BATCH_ROWS = 256;

// A plane's coded bytes not yet written out.
struct PlaneOutput {
    CodecMemory memory;
    uint8_t* bytes;
    size_t size;
    size_t capacity;
    size_t taken;     // bytes before this are written out (or the plane's own header)
    size_t scanned;   // the scan of the stripe ends has reached here
    size_t stripeEnd; // the end of the next whole stripe, 0 while not found
    StripeScan scan;
    bool failed;      // no memory to grow
};

int32_t keepBytes(void* context, const void* bytes, size_t count) {
    PlaneOutput* out = static_cast<PlaneOutput*>(context);
    if (count > SIZE_MAX - out->size || out->size + count > UINT32_MAX) {
        out->failed = true;
        return -1;
    }
    if (out->size + count > out->capacity) {
        // What is written out goes first.
        if (out->taken > 0) {
            std::memmove(out->bytes, out->bytes + out->taken, out->size - out->taken);
            out->size -= out->taken;
            out->scanned -= out->taken;
            if (out->stripeEnd) out->stripeEnd -= out->taken;
            out->taken = 0;
        }
        if (out->size + count > out->capacity) {
            size_t capacity = out->capacity < 65536 ? 65536 : out->capacity * 2;
            while (capacity < out->size + count) capacity *= 2;
            uint8_t* larger = allocRecords<uint8_t>(&out->memory, capacity);
            if (!larger) {
                out->failed = true;
                return -1;
            }
            if (out->bytes) std::memcpy(larger, out->bytes, out->size);
            releaseBlock(&out->memory, out->bytes);
            out->bytes = larger;
            out->capacity = capacity;
        }
    }
    std::memcpy(out->bytes + out->size, bytes, count);
    out->size += count;
    return 0;
}

// Finds the end of the plane's next whole stripe: true when it is in.
bool nextStripe(PlaneOutput* out) {
    if (out->stripeEnd) return true;
    uint32_t at = uint32_t(out->scanned);
    const ScanEvent event = scanStripeData(&out->scan, out->bytes, uint32_t(out->size), &at);
    out->scanned = at;
    if (event != SCAN_STRIPE_END) return false;
    out->stripeEnd = at;
    return true;
}

}  // namespace

struct PlaneEncoders {
    CodecMemory memory;
    PushOutput out;
    uint32_t P;
    uint32_t height;
    uint32_t rowBytes;
    bool layered;         // several layers: coded at the end
    uint32_t rowsIn;
    PushEncoder* planes;  // one-plane encoders
    PlaneOutput* outputs;
    int32_t* results;
    uint8_t** batch;      // per plane: the rows gathered (a single layer), or one row (several layers)
    uint32_t batchRows;
    uint32_t batchFill;
    const uint8_t* extra; // during finish: what follows the header
    size_t extraSize;
    WorkerPool* pool;
};

namespace {

void codeBatch(void* context, uint32_t p) {
    PlaneEncoders* e = static_cast<PlaneEncoders*>(context);
    for (uint32_t i = 0; i < e->batchFill && e->results[p] == FLT_SUCCESS; ++i)
        e->results[p] = pushEncoderRow(&e->planes[p], e->batch[p] + size_t(i) * e->rowBytes);
}

void finishPlane(void* context, uint32_t p) {
    PlaneEncoders* e = static_cast<PlaneEncoders*>(context);
    if (e->results[p] == FLT_SUCCESS) e->results[p] = finishPushEncoder(&e->planes[p], nullptr, 0);
}

int32_t planesResult(const PlaneEncoders* e) {
    for (uint32_t p = 0; p < e->P; ++p) {
        if (e->outputs[p].failed) return FLT_ERR_NOMEM;
        if (e->results[p] != FLT_SUCCESS) return e->results[p];
    }
    return FLT_SUCCESS;
}

int32_t emit(PlaneEncoders* e, const uint8_t* bytes, size_t count) {
    if (count == 0) return FLT_SUCCESS;
    return e->out.write(e->out.context, bytes, count) == 0 ? FLT_SUCCESS : FLT_ERR_WRITE;
}

// The header (the planes' own, with the number of planes) and what follows it.
int32_t emitHead(PlaneEncoders* e, const uint8_t* extra, size_t extraSize) {
    uint8_t header[BIH_SIZE];
    std::memcpy(header, e->outputs[0].bytes, BIH_SIZE);
    header[BIH_P] = uint8_t(e->P);
    FLT_TRY(emit(e, header, BIH_SIZE));
    FLT_TRY(emit(e, extra, extraSize));
    for (uint32_t p = 0; p < e->P; ++p) e->outputs[p].taken = e->outputs[p].scanned = BIH_SIZE;
    return FLT_SUCCESS;
}

// A single layer: every stripe that all planes have finished, plane by plane.
int32_t emitStripes(PlaneEncoders* e) {
    for (;;) {
        for (uint32_t p = 0; p < e->P; ++p)
            if (!nextStripe(&e->outputs[p])) return FLT_SUCCESS;
        for (uint32_t p = 0; p < e->P; ++p) {
            PlaneOutput& out = e->outputs[p];
            FLT_TRY(emit(e, out.bytes + out.taken, out.stripeEnd - out.taken));
            out.taken = out.scanned = out.stripeEnd;
            out.stripeEnd = 0;
        }
    }
}

// Several layers, every plane coded: the stripes in the header's order.
int32_t emitLayers(PlaneEncoders* e) {
    const EncoderState& state = e->planes[0].state;
    const uint32_t stripes = uint32_t(state.stripeCount) * (uint32_t(state.D) + 1);
    // Each plane's stripe ends in its stream, layer by layer, lowest first.
    uint32_t* ends = allocRecords<uint32_t>(&e->memory, uint64_t(stripes) * e->P);
    if (!ends) return FLT_ERR_NOMEM;
    int32_t result = FLT_SUCCESS;
    for (uint32_t p = 0; p < e->P && result == FLT_SUCCESS; ++p) {
        PlaneOutput& out = e->outputs[p];
        for (uint32_t k = 0; k < stripes && result == FLT_SUCCESS; ++k) {
            if (nextStripe(&out)) {
                ends[size_t(p) * stripes + k] = uint32_t(out.stripeEnd);
                out.stripeEnd = 0;
            } else {
                result = FLT_ERR_INVALID;
            }
        }
    }
    const int8_t* nesting = stripeLoopsOf(state.order);
    uint32_t limit[3];
    limit[nesting[LOOP_STRIPE]] = state.stripeCount;
    limit[nesting[LOOP_LAYER]] = uint32_t(state.D) + 1;
    limit[nesting[LOOP_PLANE]] = e->P;
    uint32_t counters[3] = {0, 0, 0};
    while (result == FLT_SUCCESS) {
        const uint32_t s = counters[nesting[LOOP_STRIPE]];
        const uint32_t d = counters[nesting[LOOP_LAYER]];
        const uint32_t p = counters[nesting[LOOP_PLANE]];
        const uint32_t k = d * state.stripeCount + s;
        const uint32_t* own = ends + size_t(p) * stripes;
        const uint32_t begin = k == 0 ? BIH_SIZE : own[k - 1];
        result = emit(e, e->outputs[p].bytes + begin, own[k] - begin);
        int element = 2;
        for (; element >= 0; --element) {
            if (++counters[element] < limit[element]) break;
            counters[element] = 0;
        }
        if (element < 0) break;
    }
    releaseBlock(&e->memory, ends);
    return result;
}

int32_t runBatch(PlaneEncoders* e) {
    if (e->batchFill == 0) return FLT_SUCCESS;
    runOnPool(e->pool, e->P, codeBatch, e);
    e->batchFill = 0;
    FLT_TRY(planesResult(e));
    return emitStripes(e);
}

}  // namespace

int32_t startPlaneEncoders(PlaneEncoders** planes, uint32_t width, uint32_t height, uint32_t P,
                           const PushSettings& settings, const CodecMemory& memory, PushOutput out,
                           const uint8_t* extra, size_t extraSize, uint32_t threads) {
    *planes = nullptr;
    const uint32_t wanted = threadsFor(threads) < P ? threadsFor(threads) : P;
    // The single layer's stripes go out plane by plane within each stripe.
    const int8_t* nesting = stripeLoopsOf(settings.order);
    const bool planesInside = settings.layers > 1 || nesting[LOOP_PLANE] > nesting[LOOP_STRIPE];
    if (P <= 1 || P > MAX_PIXEL_BITS || wanted <= 1 || height == UNKNOWN_HEIGHT || !planesInside || width < 8)
        return FLT_SUCCESS;
    // Sizes the one encoder refuses for its many planes (and a plane's alone would not)
    // stay with it, which says so.
    const uint64_t packedBytes = uint64_t(bytesPerRow(width)) * P;
    if (packedBytes > SIZE_MAX / 4 || (settings.layers > 1 && packedBytes > MAX_DIMENSION)) return FLT_SUCCESS;

    PlaneEncoders* e = allocRecords<PlaneEncoders>(&memory, 1);
    if (!e) return FLT_ERR_NOMEM;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->memory = memory;
    e->out = out;
    e->P = P;
    e->height = height;
    e->rowBytes = bytesPerRow(width);
    e->layered = settings.layers > 1;
    *planes = e;
    e->planes = allocRecords<PushEncoder>(&memory, P);
    e->outputs = allocRecords<PlaneOutput>(&memory, P);
    e->results = allocRecords<int32_t>(&memory, P);
    e->batch = allocPointers<uint8_t>(&memory, P);
    // Cleared at once, so that freePlaneEncoders may run whatever failed here.
    if (e->planes) std::memset(static_cast<void*>(e->planes), 0, sizeof(PushEncoder) * P);
    if (e->outputs) {
        for (uint32_t p = 0; p < P; ++p) e->outputs[p] = PlaneOutput{memory, nullptr, 0, 0, 0, 0, 0, StripeScan{}, false};
    }
    if (!e->planes || !e->outputs || !e->results || !e->batch) return FLT_ERR_NOMEM;
    for (uint32_t p = 0; p < P; ++p) e->results[p] = FLT_SUCCESS;
    for (uint32_t p = 0; p < P; ++p) {
        const int32_t started = startPushEncoder(&e->planes[p], width, height, 1, settings, memory,
                                                 PushOutput{keepBytes, &e->outputs[p]}, nullptr, 0);
        // The plane's store had no memory to grow: its write failed for that.
        if (e->outputs[p].failed) return FLT_ERR_NOMEM;
        FLT_TRY(started);
    }
    const uint32_t L0 = e->planes[0].state.L0;
    e->batchRows = e->layered ? 1 : (BATCH_ROWS + L0 - 1) / L0 * L0;
    if (e->batchRows > height) e->batchRows = height;
    for (uint32_t p = 0; p < P; ++p) {
        e->batch[p] = allocRecords<uint8_t>(&memory, uint64_t(e->batchRows) * e->rowBytes);
        if (!e->batch[p]) return FLT_ERR_NOMEM;
    }
    if (!e->layered) FLT_TRY(emitHead(e, extra, extraSize));
    e->pool = startWorkerPool(memory, wanted);
    return FLT_SUCCESS;
}

int32_t pushPlaneEncoders(PlaneEncoders* e, const uint8_t* packed) {
    if (e->rowsIn == e->height) return FLT_ERR_INVALID;
    uint8_t* rows[MAX_PIXEL_BITS];
    for (uint32_t p = 0; p < e->P; ++p) rows[p] = e->batch[p] + size_t(e->batchFill) * e->rowBytes;
    FLT_TRY(splitPlanes(e->P, packed, e->rowBytes * e->P, rows, e->rowBytes, 1));
    ++e->rowsIn;
    if (++e->batchFill < e->batchRows && e->rowsIn < e->height) return FLT_SUCCESS;
    if (!e->layered) return runBatch(e);
    // Several layers: the planes keep the row (coded at the end).
    codeBatch(e, 0);
    for (uint32_t p = 1; p < e->P; ++p) codeBatch(e, p);
    e->batchFill = 0;
    return planesResult(e);
}

int32_t finishPlaneEncoders(PlaneEncoders* e, const uint8_t* extra, size_t extraSize) {
    if (e->rowsIn < e->height) return FLT_ERR_INVALID;
    FLT_TRY(runBatch(e));
    runOnPool(e->pool, e->P, finishPlane, e);
    FLT_TRY(planesResult(e));
    if (!e->layered) return emitStripes(e);
    FLT_TRY(emitHead(e, extra, extraSize));
    return emitLayers(e);
}

uint32_t planeEncodersRows(const PlaneEncoders* e) { return e->rowsIn; }

void freePlaneEncoders(PlaneEncoders* e) {
    if (!e) return;
    stopWorkerPool(e->pool);
    const CodecMemory memory = e->memory;
    for (uint32_t p = 0; p < e->P; ++p) {
        if (e->planes) freePushEncoder(&e->planes[p]);
        if (e->outputs) releaseBlock(&memory, e->outputs[p].bytes);
        if (e->batch) releaseBlock(&memory, e->batch[p]);
    }
    releaseBlock(&memory, e->planes);
    releaseBlock(&memory, e->outputs);
    releaseBlock(&memory, e->results);
    releaseBlock(&memory, e->batch);
    releaseBlock(&memory, e);
}
