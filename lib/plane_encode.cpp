// The planes of a gray image coded on threads (plane_encode.h). A plane's encoder
// codes stripe s of layer d of its plane exactly as the many-plane encoder does (its
// coder, adaptive pixel and typical state are the plane's own there too, and every
// stripe is flushed and ends with its own marker), so each plane's stream after its
// header is the plane's stripes, lowest layer first, and the whole stream is those
// stripes in the header's order.
#include "lib/plane_encode.h"

#include <atomic>
#include <cstring>

#include "encoder/encoder_state.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/stripe_order.h"
#include "lib/stripe_scan.h"
#include "lib/worker_threads.h"

namespace {

// A plane's stream, in memory, with a position (the layers are put in order in it).
struct PlaneStore {
    CodecMemory memory;
    uint8_t* bytes;
    size_t size;
    size_t capacity;
    size_t position;
};
int32_t storeWrite(void* context, const void* bytes, uint32_t count) {
    PlaneStore* store = static_cast<PlaneStore*>(context);
    if (count == 0) {
        store->size = store->position;  // a write of nothing ends the store here
        return 0;
    }
    const size_t end = store->position + count;
    if (end > uint64_t(INT32_MAX)) return -1;
    if (end > store->capacity) {
        size_t capacity = store->capacity < 65536 ? 65536 : store->capacity;
        while (capacity < end) capacity *= 2;
        uint8_t* larger = allocRecords<uint8_t>(&store->memory, capacity);
        if (!larger) return -1;
        if (store->bytes) std::memcpy(larger, store->bytes, store->size);
        releaseBlock(&store->memory, store->bytes);
        store->bytes = larger;
        store->capacity = capacity;
    }
    std::memcpy(store->bytes + store->position, bytes, count);
    store->position = end;
    if (end > store->size) store->size = end;
    return int32_t(count);
}
int32_t storeRead(void* context, void* bytes, uint32_t count) {
    PlaneStore* store = static_cast<PlaneStore*>(context);
    const size_t left = store->position < store->size ? store->size - store->position : 0;
    const size_t n = left < count ? left : count;
    if (n) std::memcpy(bytes, store->bytes + store->position, n);
    store->position += n;
    return int32_t(n);
}
int32_t storeSeek(void* context, int32_t offset, int32_t origin) {
    PlaneStore* store = static_cast<PlaneStore*>(context);
    const int64_t base = origin == STORE_SEEK_SET ? 0 : origin == STORE_SEEK_CUR ? int64_t(store->position)
                                                                                : int64_t(store->size);
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    store->position = size_t(target);
    return int32_t(target);
}
void storeClose(void*) {}

struct Job;

struct PlaneJob {
    Job* job;
    uint32_t index;
    uint8_t* image;     // the plane's rows, rowBytes each
    PlaneStore store;
    uint32_t* stripeEnds;  // offsets in store after each stripe, in the plane's order
    int32_t result;
};

struct Job {
    const EncoderParameters* parameters;
    const EncoderSettings* settings;
    CodecMemory memory;
    uint32_t P;
    uint32_t rowBytes;
    uint32_t stripes;     // stripes of the plane's stream: stripeCount * (D + 1)
    PlaneJob* planes;
    std::atomic<uint32_t> next;  // the next plane to take
};

// The plane's image as a one-plane row source.
int32_t planeRow(void* context, uint32_t y, const uint8_t** row, uint32_t* bytes) {
    const PlaneJob* plane = static_cast<const PlaneJob*>(context);
    *row = plane->image + size_t(y) * plane->job->rowBytes;
    *bytes = plane->job->rowBytes;
    return 1;
}

// One plane coded, and its stream cut at its stripe ends.
int32_t codePlane(PlaneJob* plane) {
    const Job* job = plane->job;
    EncoderParameters one = *job->parameters;
    one.bitsPerPixel = 1;
    EncoderState state;
    FLT_TRY(setupEncoder(&state, &one, job->settings, &job->memory));
    plane->store.memory = job->memory;
    const RowSource source{planeRow, plane};
    int32_t result = openOutputStore(&state.output, ByteStore{storeWrite, storeRead, storeSeek, storeClose},
                                     &plane->store, job->memory);
    if (result == FLT_SUCCESS) result = writeHeader(&state);
    if (result == FLT_SUCCESS) result = encodeImage(&state, &source);
    const int32_t closed = closeOutput(&state.output);
    if (result == FLT_SUCCESS) result = closed;
    freeEncoder(&state);
    if (result != FLT_SUCCESS) return result;

    plane->stripeEnds = allocRecords<uint32_t>(&job->memory, job->stripes);
    if (!plane->stripeEnds) return FLT_ERR_NOMEM;
    StripeScan scan{};
    uint32_t at = BIH_SIZE;
    const uint32_t size = uint32_t(plane->store.size);
    for (uint32_t k = 0; k < job->stripes; ++k) {
        if (scanStripeData(&scan, plane->store.bytes, size, &at) != SCAN_STRIPE_END) return FLT_ERR_INVALID;
        plane->stripeEnds[k] = at;
    }
    return at == size ? FLT_SUCCESS : FLT_ERR_INVALID;
}

void planeWork(void* context, uint32_t) {
    Job* job = static_cast<Job*>(context);
    for (;;) {
        const uint32_t p = job->next.fetch_add(1);
        if (p >= job->P) return;
        job->planes[p].result = codePlane(&job->planes[p]);
        releaseBlock(&job->memory, job->planes[p].image);
    }
}

// Pulls the rows and splits them into the planes' images.
int32_t splitImage(const EncoderState* state, const RowSource& source, Job* job) {
    const uint32_t P = job->P;
    const uint32_t rowBytes = job->rowBytes;
    uint8_t* rowPlanes[MAX_PIXEL_BITS];
    for (uint32_t y = 0; y < state->height; ++y) {
        const uint8_t* row = nullptr;
        uint32_t available = 0;
        const int32_t got = source.getRow(source.context, y, &row, &available);
        if (got != 1) return got;
        for (uint32_t p = 0; p < P; ++p) rowPlanes[p] = job->planes[p].image + size_t(y) * rowBytes;
        FLT_TRY(splitPlanes(P, row, available, rowPlanes, rowBytes, 1));
    }
    return FLT_SUCCESS;
}

// Writes the header and every plane's stripes in the header's order: runs of stripes
// that lie one after another in a plane's stream go out in one call.
int32_t writeStream(const EncoderState* state, const Job* job, jbc_write_callback write, void* writeOpaque) {
    uint8_t header[BIH_SIZE];
    buildHeader(state, header);
    if (write(writeOpaque, header, BIH_SIZE) != 0) return FLT_ERR_WRITE;
    const int8_t* nesting = stripeLoopsOf(state->order);
    uint32_t limit[3];
    limit[nesting[LOOP_STRIPE]] = state->stripeCount;
    limit[nesting[LOOP_LAYER]] = uint32_t(state->D) + 1;
    limit[nesting[LOOP_PLANE]] = job->P;
    uint32_t counters[3] = {0, 0, 0};
    const uint8_t* pending = nullptr;
    size_t pendingSize = 0;
    for (;;) {
        const uint32_t s = counters[nesting[LOOP_STRIPE]];
        const uint32_t d = counters[nesting[LOOP_LAYER]];
        const PlaneJob& plane = job->planes[counters[nesting[LOOP_PLANE]]];
        // In a plane's stream, the layers come lowest first, each in stripe order.
        const uint32_t k = d * state->stripeCount + s;
        const uint32_t begin = k == 0 ? BIH_SIZE : plane.stripeEnds[k - 1];
        const uint8_t* bytes = plane.store.bytes + begin;
        const size_t size = plane.stripeEnds[k] - begin;
        if (pending && pending + pendingSize == bytes) {
            pendingSize += size;
        } else {
            if (pending && write(writeOpaque, pending, pendingSize) != 0) return FLT_ERR_WRITE;
            pending = bytes;
            pendingSize = size;
        }
        int element = 2;
        for (; element >= 0; --element) {
            if (++counters[element] < limit[element]) break;
            counters[element] = 0;
        }
        if (element < 0) break;
    }
    if (pending && write(writeOpaque, pending, pendingSize) != 0) return FLT_ERR_WRITE;
    return FLT_SUCCESS;
}

}  // namespace

bool codesPlanesOnThreads(const EncoderState* state, uint32_t threads) {
    return state->P > 1 && state->P <= MAX_PIXEL_BITS && threadsFor(threads) > 1;
}

int32_t encodePlanesOnThreads(const EncoderState* state, const EncoderParameters& parameters,
                              const EncoderSettings& settings, const RowSource& source, uint32_t threads,
                              jbc_write_callback write, void* writeOpaque) {
    const CodecMemory memory = state->memory;
    Job job;
    job.parameters = &parameters;
    job.settings = &settings;
    job.memory = memory;
    job.P = state->P;
    job.rowBytes = bytesPerRow(state->width);
    job.stripes = uint32_t(state->stripeCount) * (uint32_t(state->D) + 1);
    job.next.store(0);
    job.planes = allocRecords<PlaneJob>(&memory, job.P);
    if (!job.planes) return FLT_ERR_NOMEM;
    int32_t result = FLT_SUCCESS;
    for (uint32_t p = 0; p < job.P; ++p) {
        job.planes[p] = PlaneJob{&job, p, nullptr, PlaneStore{memory, nullptr, 0, 0, 0}, nullptr, FLT_SUCCESS};
        job.planes[p].image = allocRecords<uint8_t>(&memory, uint64_t(job.rowBytes) * state->height);
        if (!job.planes[p].image) result = FLT_ERR_NOMEM;
    }
    if (result == FLT_SUCCESS) result = splitImage(state, source, &job);
    if (result == FLT_SUCCESS) {
        const uint32_t wanted = threadsFor(threads) < job.P ? threadsFor(threads) : job.P;
        uint32_t started = 0;
        WorkerThreads* set = startWorkerThreads(memory, wanted - 1, planeWork, &job, &started);
        planeWork(&job, started);  // the caller's thread codes planes too
        joinWorkerThreads(set);
        for (uint32_t p = 0; p < job.P && result == FLT_SUCCESS; ++p) result = job.planes[p].result;
    }
    if (result == FLT_SUCCESS) result = writeStream(state, &job, write, writeOpaque);
    for (uint32_t p = 0; p < job.P; ++p) {
        releaseBlock(&memory, job.planes[p].image);
        releaseBlock(&memory, job.planes[p].store.bytes);
        releaseBlock(&memory, job.planes[p].stripeEnds);
    }
    releaseBlock(&memory, job.planes);
    return result;
}
