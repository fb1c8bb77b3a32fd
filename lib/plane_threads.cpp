// The planes of a gray stream on threads (plane_threads.h).
//
// Each feed: the block is cut into ranges, each the bytes of one stripe (a stripe
// data entity: everything after the previous SDNORM or SDRST up to and including its
// own) or of the part of it that lies in the block, numbered in stream order (seq);
// each plane's ranges are linked in order. The workers take a plane whose ranges wait
// and feed them to its decoder; the caller's thread merges and hands out the rows as
// they become complete, and returns once every range is done.
//
// The one decoder hands out a row when the last plane's stripe holding it ends, and
// stops at the first failure in the stream; so a row goes out here only once every
// plane has it and every plane has decoded, without failure, all its stripes that
// come before the one that completed the row in the last plane. The feed's answer is
// the failure of the earliest stripe, at its byte.
#include "lib/plane_threads.h"

#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "lib/stripe_scan.h"
#include "lib/worker_threads.h"

namespace {

inline constexpr uint32_t NONE = 0xFFFFFFFFu;


struct Range {
    const uint8_t* bytes;
    uint32_t start;  // offset in the block
    uint32_t count;
    uint32_t seq;    // the stripe's place in the stream
    uint32_t next;   // the plane's next range in this feed, or NONE
};

struct Plane {
    DecoderState state;  // a one-plane decoder
    PlaneThreads* owner;
    uint32_t index;
    uint8_t* rows;       // its rows of the delivered layer
    // The worker's own while it holds the plane:
    uint32_t rowsDone;
    uint32_t seq;        // the stripe being decoded
    // Under the lock:
    uint32_t first;      // the next range to decode, NONE when none waits
    uint32_t last;       // the last range linked (cutting only)
    uint32_t rowsShown;  // rows the merge may read
    bool busy;           // a worker holds the plane
    bool complete;       // its decoder said its image is complete
    int32_t failure;     // FLT_SUCCESS while none
    uint32_t failSeq;
    uint32_t failAt;     // offset in the block
};

}  // namespace

// The lock, and what it guards besides the planes' fields marked so.
struct PlaneThreadsShared {
    WorkerLock lock;
    WorkerSignal work;      // a plane waits, or quit
    WorkerSignal progress;  // a range is done
    uint64_t events;        // ranges done so far
    bool quitting;
    uint32_t cancelSeq;     // ranges after this stripe are not decoded
};

struct PlaneThreads {
    CodecMemory memory;
    PlaneThreadsShared shared;
    DecoderState facts;  // the header's values, the nesting, the target layer; owns nothing
    RowSink sink;
    uint32_t P;
    uint32_t height;
    uint32_t bpl;
    uint32_t passFlags;
    Plane* planes;
    uint32_t* rowSeq;  // per row: the stripe of the last plane that completed it
    uint8_t* merged;   // one merged row
    // A block's ranges: one per stripe whose bytes lie in it, so never more than the
    // stream's stripes (and the one being cut).
    Range* ranges;
    uint32_t rangeCapacity;
    uint32_t rangeCount;

    // The cut: the position in the stream's stripe order.
    StripeScan scan;
    uint32_t counters[3];
    uint32_t seq;         // the stripe being cut
    bool complete;        // the last stripe is cut
    bool stopped;         // a segment every decoder stops at was cut
    uint32_t delivered;   // rows handed to the sink
    bool sinkRefused;

    WorkerThreads* threads;
    bool locks;  // the lock and signals are made
    uint32_t blockForThreads;  // the least bytes of a block whose stripes go to the threads
};

namespace {

uint64_t product(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}
uint64_t sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// ---- The cut ---------------------------------------------------------------------

uint32_t cutPlane(const PlaneThreads* t) { return t->counters[t->facts.nesting[LOOP_PLANE]]; }
uint32_t cutLayer(const PlaneThreads* t) { return t->counters[t->facts.nesting[LOOP_LAYER]]; }

// The counters on to the next stripe, as the one decoder moves them; true when the
// image is complete, or when the one decoder stops before the next layer.
bool advanceCut(PlaneThreads* t) {
    const DecoderState& f = t->facts;
    const uint32_t d = cutLayer(t);
    uint32_t limit[3];
    limit[f.nesting[LOOP_STRIPE]] = f.stripeCount - 1;
    limit[f.nesting[LOOP_LAYER]] = f.D;
    limit[f.nesting[LOOP_PLANE]] = t->P - 1;
    bool wrapped = true;
    for (int element = 2; element >= 0; --element) {
        t->counters[element] += 1;
        if (t->counters[element] <= limit[element]) {
            wrapped = false;
            break;
        }
        if (element == 0) break;
        t->counters[element] = 0;
    }
    if (wrapped) return true;
    const uint32_t e = cutLayer(t);
    if (isOutermost(&f, LOOP_LAYER) && e != d) {
        const LayerGeometry next = layerGeometry(&f, e);
        if (next.width > f.sink.bitmapWidth || next.height > f.sink.bitmapHeight) return true;
        if (e > f.targetLayer) return true;
    }
    return false;
}

void addRange(PlaneThreads* t, uint32_t p, const uint8_t* bytes, uint32_t start, uint32_t end) {
    if (end == start || t->rangeCount == t->rangeCapacity) return;
    const uint32_t r = t->rangeCount++;
    t->ranges[r] = Range{bytes + start, start, end - start, t->seq, NONE};
    Plane& plane = t->planes[p];
    if (plane.first == NONE) {
        plane.first = r;
    } else {
        t->ranges[plane.last].next = r;
    }
    plane.last = r;
}

// Cuts bytes[at..count) into ranges; returns where the cut stopped (the end of the
// image, or of a segment that stops every decoder; else count).
uint32_t cutBlock(PlaneThreads* t, const uint8_t* bytes, uint32_t at, uint32_t count) {
    t->rangeCount = 0;
    for (uint32_t p = 0; p < t->P; ++p) t->planes[p].first = t->planes[p].last = NONE;
    while (at < count && !t->complete && !t->stopped) {
        const uint32_t start = at;
        const ScanEvent event = scanStripeData(&t->scan, bytes, count, &at);
        addRange(t, cutPlane(t), bytes, start, at);
        if (event == SCAN_STRIPE_END) {
            t->complete = advanceCut(t);
            t->seq += 1;
        } else if (event == SCAN_STOP) {
            t->stopped = true;
        }
    }
    return at;
}

// ---- The workers -------------------------------------------------------------------

// The plane decoders' row sink: the row kept; the last plane's rows remember the
// stripe that completed them.
int32_t keepPlaneRow(void* context, const uint8_t* row, uint32_t, uint32_t y) {
    Plane* plane = static_cast<Plane*>(context);
    const PlaneThreads* t = plane->owner;
    if (y >= t->height) return 1;
    std::memcpy(plane->rows + size_t(y) * t->bpl, row, t->bpl);
    if (y + 1 > plane->rowsDone) plane->rowsDone = y + 1;
    if (plane->index + 1 == t->P) t->rowSeq[y] = plane->seq;
    return 1;
}

uint32_t readyPlane(const PlaneThreads* t, uint32_t from) {
    for (uint32_t k = 0; k < t->P; ++k) {
        const uint32_t p = (from + k) % t->P;
        if (!t->planes[p].busy && t->planes[p].first != NONE) return p;
    }
    return NONE;
}

// Decodes every range of the plane that waits; called with the lock held, which it
// drops while a range is decoded.
void decodePlane(PlaneThreads* t, Plane& plane) {
    PlaneThreadsShared& shared = t->shared;
    plane.busy = true;
    while (plane.first != NONE) {
        const Range range = t->ranges[plane.first];
        const bool skip = plane.failure != FLT_SUCCESS || plane.complete || range.seq > shared.cancelSeq;
        dropLock(&shared.lock);
        int32_t status = FLT_NEED_MORE;
        uint32_t position = 0;
        if (!skip) {
            plane.seq = range.seq;
            status = feedDecoder(&plane.state, range.bytes, range.count, &position);
        }
        takeLock(&shared.lock);
        plane.first = range.next;
        plane.rowsShown = plane.rowsDone;
        if (status == FLT_SUCCESS) {
            plane.complete = true;
        } else if (status != FLT_NEED_MORE) {
            plane.failure = status;
            plane.failSeq = range.seq;
            plane.failAt = range.start + position;
            if (range.seq < shared.cancelSeq) shared.cancelSeq = range.seq;
        }
        shared.events += 1;
        signalAll(&shared.progress);
    }
    plane.busy = false;
}

void planeWork(void* context, uint32_t index) {
    PlaneThreads* t = static_cast<PlaneThreads*>(context);
    PlaneThreadsShared& shared = t->shared;
    takeLock(&shared.lock);
    for (;;) {
        uint32_t p = NONE;
        while (!shared.quitting && (p = readyPlane(t, index)) == NONE) waitSignal(&shared.work, &shared.lock);
        if (shared.quitting) break;
        decodePlane(t, t->planes[p]);
    }
    dropLock(&shared.lock);
}

// ---- The merge -----------------------------------------------------------------------

// Under the lock: the rows that may go out now (see the top of the file).
uint32_t deliverableRows(const PlaneThreads* t) {
    uint32_t limit = t->height;
    uint32_t cleared = t->seq;  // every plane has decoded its stripes before this one
    for (uint32_t p = 0; p < t->P; ++p) {
        const Plane& plane = t->planes[p];
        if (plane.rowsShown < limit) limit = plane.rowsShown;
        uint32_t upTo = plane.first != NONE ? t->ranges[plane.first].seq : t->seq;
        if (plane.failure != FLT_SUCCESS) upTo = plane.failSeq;
        if (upTo < cleared) cleared = upTo;
    }
    uint32_t n = t->delivered;
    while (n < limit && t->rowSeq[n] < cleared) ++n;
    return n;
}

void deliverRows(PlaneThreads* t, uint32_t end) {
    const uint8_t* planeRows[MAX_PIXEL_BITS];
    const uint32_t lastRow = t->height - 1;
    for (uint32_t y = t->delivered; y < end && !t->sinkRefused; ++y) {
        for (uint32_t p = 0; p < t->P; ++p) planeRows[p] = t->planes[p].rows + size_t(y) * t->bpl;
        mergePlanes(t->P, t->merged, t->P * t->bpl, planeRows, t->bpl);
        uint32_t flags = t->passFlags;
        if (y == 0) flags |= ROW_TOP;
        if (y == lastRow) flags |= ROW_BOTTOM;
        t->delivered = y + 1;
        if (t->sink.putRow(t->sink.context, t->merged, flags, y) != 1) t->sinkRefused = true;
    }
}

bool allDone(const PlaneThreads* t) {
    for (uint32_t p = 0; p < t->P; ++p)
        if (t->planes[p].first != NONE) return false;
    return true;
}

// ---- Setup -----------------------------------------------------------------------------

// The one-plane decoder of the stream for plane p (its header with P = 1).
int32_t setupPlane(PlaneThreads* t, uint32_t p, const uint8_t* header, const AcceptanceRules& rules) {
    Plane& plane = t->planes[p];
    uint8_t one[BIH_SIZE];
    std::memcpy(one, header, BIH_SIZE);
    one[BIH_P] = 1;
    const RowSink sink{keepPlaneRow, &plane, t->sink.bitmapWidth, t->sink.bitmapHeight, t->sink.requestedPasses};
    const int32_t result = setupDecoder(&plane.state, one, &sink, 0, rules, &t->memory);
    if (result != FLT_SUCCESS) {
        std::memset(&plane.state, 0, sizeof plane.state);
        return result;
    }
    useFarStripeDecoders(&plane.state);
    // A private table the header announces comes before the first stripe: the first
    // plane's bytes hold it.
    if (p != 0) plane.state.commentSkip = 0;
    return FLT_SUCCESS;
}

void releaseAll(PlaneThreads* t) {
    if (t->planes) {
        for (uint32_t p = 0; p < t->P; ++p) {
            freeDecoder(&t->planes[p].state);
            releaseBlock(&t->memory, t->planes[p].rows);
        }
    }
    releaseBlock(&t->memory, t->planes);
    releaseBlock(&t->memory, t->rowSeq);
    releaseBlock(&t->memory, t->merged);
    releaseBlock(&t->memory, t->ranges);
    const CodecMemory memory = t->memory;
    if (t->locks) {
        destroySignal(&t->shared.progress);
        destroySignal(&t->shared.work);
        destroyLock(&t->shared.lock);
    }
    PlaneThreads* block = t;
    releaseBlock(&memory, block);
}

}  // namespace

int32_t startPlaneThreads(DecoderState* state, const uint8_t* header, const RowSink* sink,
                          const AcceptanceRules& rules, const CodecMemory& memory, uint32_t threads, uint64_t held,
                          PlaneThreads** planes) {
    *planes = nullptr;
    const uint32_t P = header[BIH_P];
    const uint32_t workers = threadsFor(threads) < P ? threadsFor(threads) : P;
    if (P <= 1 || P > MAX_PIXEL_BITS || workers <= 1 || (header[BIH_OPTIONS] & OPT_VLENGTH) != 0) return FLT_SUCCESS;

    // What the one decoder would need, and whether it takes the header at all: a
    // setup that may take nothing stops, having checked everything, at the memory.
    AcceptanceRules probe = rules;
    probe.maxMemory = 0;
    probe.rowByRow = false;
    if (setupDecoder(state, header, sink, 0, probe, &memory) != FLT_ERR_NOMEM || state->memoryNeeded == 0 ||
        state->memoryNeeded > rules.maxMemory)
        return FLT_SUCCESS;
    DecoderState facts = *state;
    uint8_t one[BIH_SIZE];
    std::memcpy(one, header, BIH_SIZE);
    one[BIH_P] = 1;
    DecoderState single;
    if (setupDecoder(&single, one, sink, 0, probe, &memory) != FLT_ERR_NOMEM) return FLT_SUCCESS;

    const uint32_t width = sink->bitmapWidth;
    const uint32_t height = sink->bitmapHeight;
    const uint32_t bpl = bytesPerRow(width);
    const uint64_t stripes = product(product(facts.stripeCount, uint64_t(facts.D) + 1), P);
    const uint64_t rangeCapacity = sum(stripes, 1);
    uint64_t need = product(single.memoryNeeded, P);
    need = sum(need, product(product(bpl, height), P));
    need = sum(need, product(height, sizeof(uint32_t)));
    need = sum(need, product(rangeCapacity, sizeof(Range)));
    need = sum(need, sum(product(P, sizeof(Plane)), sum(sizeof(PlaneThreads), uint64_t(P) * bpl)));
    need = sum(need, held);
    if (need > rules.maxMemory || rangeCapacity > UINT32_MAX || height == 0) return FLT_SUCCESS;

    PlaneThreads* t = allocRecords<PlaneThreads>(&memory, 1);
    if (!t) return FLT_ERR_NOMEM;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->memory = memory;
    if (!initLock(&t->shared.lock)) {
        releaseAll(t);
        return FLT_SUCCESS;  // no lock to be had: the one decoder
    }
    if (!initSignal(&t->shared.work)) {
        destroyLock(&t->shared.lock);
        releaseAll(t);
        return FLT_SUCCESS;
    }
    if (!initSignal(&t->shared.progress)) {
        destroySignal(&t->shared.work);
        destroyLock(&t->shared.lock);
        releaseAll(t);
        return FLT_SUCCESS;
    }
    t->locks = true;
    t->blockForThreads = PLANE_THREADS_BLOCK;
    t->shared.cancelSeq = NONE;
    t->memory = memory;
    t->facts = facts;
    t->sink = *sink;
    t->P = P;
    t->height = height;
    t->bpl = bpl;
    t->passFlags = facts.passFlags[facts.targetLayer == NO_TARGET_LAYER ? 0 : facts.targetLayer];
    t->scan.skip = 0;
    // A single layer's private table, when announced, is passed over like a comment.
    if (facts.D == 0 && (facts.options & OPT_DPPRIV) != 0 && (facts.options & OPT_DPLAST) == 0)
        t->scan.skip = PRIVATE_DP_TABLE_BYTES;

    // The one decoder takes rows by stripes for several planes; so do the planes' own.
    AcceptanceRules planeRules = rules;
    planeRules.rowByRow = false;
    int32_t result = FLT_ERR_NOMEM;
    t->planes = allocRecords<Plane>(&memory, P);
    // Cleared at once, so that releaseAll may run whatever fails below.
    if (t->planes) std::memset(static_cast<void*>(t->planes), 0, sizeof(Plane) * P);
    t->rowSeq = allocRecords<uint32_t>(&memory, height);
    t->merged = allocRecords<uint8_t>(&memory, uint64_t(P) * bpl);
    t->ranges = allocRecords<Range>(&memory, rangeCapacity);
    if (t->planes && t->rowSeq && t->merged && t->ranges) {
        t->rangeCapacity = uint32_t(rangeCapacity);
        result = FLT_SUCCESS;
        for (uint32_t p = 0; p < P && result == FLT_SUCCESS; ++p) {
            Plane& plane = t->planes[p];
            plane.owner = t;
            plane.index = p;
            plane.first = plane.last = NONE;
            plane.failure = FLT_SUCCESS;
            plane.rows = allocRecords<uint8_t>(&memory, uint64_t(bpl) * height);
            result = plane.rows ? setupPlane(t, p, header, planeRules) : FLT_ERR_NOMEM;
        }
    }
    if (result == FLT_SUCCESS) {
        uint32_t started = 0;
        t->threads = startWorkerThreads(memory, workers, planeWork, t, &started);
        if (started == 0) {
            joinWorkerThreads(t->threads);
            t->threads = nullptr;
            releaseAll(t);
            std::memset(state, 0, sizeof *state);
            return FLT_SUCCESS;  // no thread to be had: the one decoder
        }
    }
    if (result != FLT_SUCCESS) {
        releaseAll(t);
        std::memset(state, 0, sizeof *state);
        return result == FLT_ERR_NOMEM ? FLT_ERR_NOMEM : FLT_SUCCESS;
    }
    *planes = t;
    return FLT_SUCCESS;
}

int32_t feedPlaneThreads(PlaneThreads* t, const uint8_t* bytes, uint32_t count, uint32_t* position) {
    if (!position || !bytes || count == 0) return FLT_ERR_INVALID;
    const uint32_t begin = *position;
    PlaneThreadsShared& shared = t->shared;
    takeLock(&shared.lock);
    const uint32_t cutEnd = cutBlock(t, bytes, begin, count);
    // A small block, or one of a single plane's stripes, is decoded here: handing it to
    // the threads and waiting for them would cost more than it saves.
    uint32_t planesWithWork = 0;
    for (uint32_t p = 0; p < t->P; ++p) planesWithWork += t->planes[p].first != NONE ? 1 : 0;
    if (planesWithWork <= 1 || cutEnd - begin < t->blockForThreads) {
        for (uint32_t p = 0; p < t->P; ++p)
            if (t->planes[p].first != NONE && !t->planes[p].busy) decodePlane(t, t->planes[p]);
    } else {
        signalAll(&shared.work);
    }
    uint64_t seen = shared.events;
    for (;;) {
        const bool finished = allDone(t);
        const uint32_t end = t->sinkRefused ? t->delivered : deliverableRows(t);
        if (end > t->delivered) {
            dropLock(&shared.lock);
            deliverRows(t, end);
            takeLock(&shared.lock);
            if (t->sinkRefused) shared.cancelSeq = 0;
            continue;
        }
        if (finished) break;
        while (shared.events == seen) waitSignal(&shared.progress, &shared.lock);
        seen = shared.events;
    }
    dropLock(&shared.lock);
    // The earliest failure in the stream decides.
    const Plane* failed = nullptr;
    for (uint32_t p = 0; p < t->P; ++p) {
        const Plane& plane = t->planes[p];
        if (plane.failure != FLT_SUCCESS && (!failed || plane.failSeq < failed->failSeq)) failed = &plane;
    }
    if (failed) {
        *position = failed->failAt;
        return failed->failure;
    }
    *position = cutEnd;
    if (t->sinkRefused) return FLT_SINK_STOPPED;
    if (t->complete) return FLT_SUCCESS;
    if (t->stopped) return FLT_ERR_DATA;
    return FLT_NEED_MORE;
}

void setPlaneThreadsBlock(PlaneThreads* t, uint32_t bytes) { t->blockForThreads = bytes; }

bool planeThreadsAtStripeEnd(const PlaneThreads* t) {
    if (t->complete || t->scan.markerLength != 0 || t->scan.skip != 0) return false;
    const DecoderState& state = t->planes[cutPlane(t)].state;
    return state.stripeCoded == 0 && state.column == 0 && state.stripeLine == 0 && state.markerLength == 0 &&
           state.commentSkip == 0;
}

DecoderState* planeThreadsTail(PlaneThreads* t) { return &t->planes[t->P - 1].state; }

void freePlaneThreads(PlaneThreads* t) {
    if (!t) return;
    takeLock(&t->shared.lock);
    t->shared.quitting = true;
    signalAll(&t->shared.work);
    dropLock(&t->shared.lock);
    joinWorkerThreads(t->threads);
    releaseAll(t);
}
