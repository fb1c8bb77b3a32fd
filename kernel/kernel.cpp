// The stand-in kernel: memory, files and palettes for the module, in-memory files
// for a host, with the accounting and fault plans that tests use.
#include "kernel/kernel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kernel_host.h"
#include "kernel/kernel_os.h"
#include "kernel/kernel_test.h"

struct KernelPalette {
    uint32_t count;
    uint8_t entries[256 * 4];
};

namespace {

struct MemFile {
    std::vector<uint8_t> bytes;
};

struct Handle {
    bool inMemory = false;
    int fd = -1;                   // operating-system file
    std::shared_ptr<MemFile> mem;  // in-memory file; stays usable when the name is removed
    uint32_t position = 0;         // in-memory position
    bool readable = false;
    bool writable = false;
};

struct FaultPlan {
    uint32_t at = 0;      // 1-based call number that fails; 0 = none
    uint32_t calls = 0;   // calls since the plan was set
    int32_t result = -1;  // what the failing call reports
    bool due() { return at != 0 && ++calls == at; }
};

struct Kernel {
    KernelLock lock;
    uint32_t liveBlocks = 0;
    uint32_t livePalettes = 0;
    KrnTestCounts counts{};
    FaultPlan allocFault, readFault, writeFault, seekFault, openFault;
    // Bytes in live blocks, and the most they may reach: a kernel has only so much
    // memory to hand out, and the sanitizers' allocators abort rather than fail.
    uint64_t liveBytes = 0;
    uint64_t memoryLimit = KRN_TEST_DEFAULT_MEMORY_LIMIT;
    // Reads of at least shortReadMin bytes deliver at most the next of these sizes
    // (0: no limit for that read), cycling; empty: reads are not cut.
    std::vector<uint16_t> shortReads;
    uint32_t shortReadMin = 0;
    size_t nextShortRead = 0;
    std::map<std::string, std::shared_ptr<MemFile>> memFiles;
    std::map<int32_t, Handle> handles;
    std::atomic<bool> yieldAfterCalls{false};
};

Kernel& kernel() {
    static Kernel k;
    return k;
}

// The lowest number not in use, as an operating system hands out descriptors: with
// nothing else open a file gets handle 0, which the module must treat as a handle.
int32_t freeHandle(const Kernel& k) {
    int32_t handle = 0;
    for (const auto& entry : k.handles) {  // ordered by number
        if (entry.first != handle) break;
        ++handle;
    }
    return handle;
}

// The open handle that a read or a write of count bytes goes to: null when there is
// none, it was not opened for that (allowed: its readable or writable flag), or the
// bytes are missing.
Handle* transferHandle(Kernel& k, int32_t handle, bool Handle::*allowed, const void* buffer, uint32_t count) {
    auto it = k.handles.find(handle);
    if (it == k.handles.end() || !(it->second.*allowed) || (count != 0 && !buffer)) return nullptr;
    return &it->second;
}

// A read or a write moves at most INT32_MAX bytes, the most its result can count.
uint32_t transferCount(uint32_t count) { return count > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : count; }

bool isMemName(const char* name) {
    return std::strncmp(name, KRN_MEMORY_FILE_PREFIX, sizeof(KRN_MEMORY_FILE_PREFIX) - 1) == 0;
}

// Every block carries a header in front so that frees can be checked; 16 bytes keep
// the block aligned for any type.
struct alignas(16) BlockHeader {
    uint32_t magic;
    uint32_t size;
};
constexpr uint32_t BLOCK_MAGIC = 0x4B524E42;  // "KRNB"

// Declared before a service's lock guard, so that it runs once the lock is released.
struct YieldAfterCall {
    ~YieldAfterCall() {
        if (kernel().yieldAfterCalls.load(std::memory_order_relaxed)) osYield();
    }
};

}  // namespace

// ---- Memory ---------------------------------------------------------------------

void* krnAlloc(uint32_t size) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    ++k.counts.allocs;
    if (k.allocFault.due()) return nullptr;
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;  // the header would not fit
    if (k.liveBytes + size > k.memoryLimit) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (size ? size : 1)));
    if (!header) return nullptr;
    header->magic = BLOCK_MAGIC;
    header->size = size;
    ++k.liveBlocks;
    k.liveBytes += size;
    return header + 1;
}

void krnFree(void* block) {
    if (!block) std::abort();  // the module never frees null
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != BLOCK_MAGIC) std::abort();  // not a block of ours, or freed twice
    header->magic = 0;
    --k.liveBlocks;
    k.liveBytes -= header->size;
    std::free(header);
}

// ---- Files ----------------------------------------------------------------------

int32_t krnOpen(const char* name, int32_t flags, int32_t mode) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    ++k.counts.opens;
    if (!name || k.openFault.due()) return -1;
    Handle h;
    const int32_t access = flags & KRN_O_ACCESS;
    if (access == KRN_O_ACCESS) return -1;  // no such access mode
    h.readable = access != KRN_O_WRONLY;
    h.writable = access != KRN_O_RDONLY;
    if (isMemName(name)) {
        auto it = k.memFiles.find(name);
        if (it == k.memFiles.end()) {
            if (!(flags & KRN_O_CREAT)) return -1;
            it = k.memFiles.emplace(name, std::make_shared<MemFile>()).first;
        }
        if ((flags & KRN_O_TRUNC) && h.writable) it->second->bytes.clear();
        h.inMemory = true;
        h.mem = it->second;
    } else {
        h.fd = osOpen(name, flags, mode);
        if (h.fd < 0) return -1;
    }
    const int32_t handle = freeHandle(k);
    k.handles.emplace(handle, std::move(h));
    return handle;
}

void krnClose(int32_t handle) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    auto it = k.handles.find(handle);
    if (it == k.handles.end()) std::abort();  // closing a handle that is not open
    if (!it->second.inMemory) osClose(it->second.fd);
    k.handles.erase(it);
}

int32_t krnRead(int32_t handle, void* buffer, uint32_t count) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    ++k.counts.reads;
    Handle* open = transferHandle(k, handle, &Handle::readable, buffer, count);
    if (!open) return -1;
    Handle& h = *open;
    uint32_t wanted = transferCount(count);
    if (k.readFault.due()) {
        if (k.readFault.result < 0) return -1;
        if (uint32_t(k.readFault.result) < wanted) wanted = uint32_t(k.readFault.result);
    }
    if (!k.shortReads.empty() && count >= k.shortReadMin) {
        const uint16_t limit = k.shortReads[k.nextShortRead];
        k.nextShortRead = (k.nextShortRead + 1) % k.shortReads.size();
        if (limit != 0 && limit < wanted) wanted = limit;
    }
    if (h.inMemory) {
        const std::vector<uint8_t>& bytes = h.mem->bytes;
        const uint32_t size = uint32_t(bytes.size());
        const uint32_t n = h.position >= size ? 0 : std::min(wanted, size - h.position);
        if (n) std::memcpy(buffer, bytes.data() + h.position, n);
        h.position += n;
        return int32_t(n);
    }
    uint32_t done = 0;
    while (done < wanted) {
        const int32_t n = osRead(h.fd, static_cast<uint8_t*>(buffer) + done, wanted - done);
        if (n < 0) return done ? int32_t(done) : -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

int32_t krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    ++k.counts.seeks;
    auto it = k.handles.find(handle);
    if (it == k.handles.end() || k.seekFault.due()) return -1;
    if (origin < KRN_SEEK_SET || origin > KRN_SEEK_END) return -1;
    Handle& h = it->second;
    if (h.inMemory) {
        const int64_t size = int64_t(h.mem->bytes.size());
        const int64_t base = origin == KRN_SEEK_SET ? 0 : origin == KRN_SEEK_CUR ? int64_t(h.position) : size;
        const int64_t target = base + offset;
        if (target < 0 || target > INT32_MAX) return -1;  // does not move
        h.position = uint32_t(target);
        return int32_t(target);
    }
    return osSeek(h.fd, offset, origin);
}

// A planned write fault stores min(result, count) bytes and reports result; on a
// count of 0 it reports result and leaves the file as it is.
int32_t krnWrite(int32_t handle, const void* buffer, uint32_t count) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    ++k.counts.writes;
    Handle* open = transferHandle(k, handle, &Handle::writable, buffer, count);
    if (!open) return -1;
    Handle& h = *open;
    uint32_t n = transferCount(count);
    bool faulty = false;
    int32_t reported = 0;
    if (k.writeFault.due()) {
        faulty = true;
        reported = k.writeFault.result;
        n = reported < 0 ? 0 : std::min(n, uint32_t(reported));
        if (count == 0) return reported;
    }
    if (h.inMemory) {
        std::vector<uint8_t>& bytes = h.mem->bytes;
        if (count == 0) {
            bytes.resize(h.position);  // a write of nothing ends the file here
        } else if (n) {
            if (n > uint32_t(INT32_MAX) - h.position) return -1;  // past the largest position
            if (bytes.size() < size_t(h.position) + n) bytes.resize(size_t(h.position) + n);
            std::memcpy(bytes.data() + h.position, buffer, n);
            h.position += n;
        }
    } else if (count == 0) {
        if (!osTruncateHere(h.fd)) return -1;
    } else {
        uint32_t done = 0;
        while (done < n) {
            const int32_t w = osWrite(h.fd, static_cast<const uint8_t*>(buffer) + done, n - done);
            if (w <= 0) {
                if (faulty) break;
                return done ? int32_t(done) : -1;
            }
            done += uint32_t(w);
        }
        n = done;
    }
    return faulty ? reported : int32_t(n);
}

// ---- In-memory files -----------------------------------------------------------

void krnPutMemoryFile(const char* name, const uint8_t* data, uint32_t size) {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    std::shared_ptr<MemFile>& file = k.memFiles[name];
    if (!file) file = std::make_shared<MemFile>();  // open handles on an existing file see the new bytes
    if (size) file->bytes.assign(data, data + size);
    else file->bytes.clear();
}

int32_t krnGetMemoryFile(const char* name, const uint8_t** data, uint32_t* size) {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    auto it = k.memFiles.find(name);
    if (it == k.memFiles.end()) return 0;
    if (data) *data = it->second->bytes.data();
    if (size) *size = uint32_t(it->second->bytes.size());
    return 1;
}

void krnRemoveMemoryFile(const char* name) {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    k.memFiles.erase(name);  // open handles keep their bytes until closed
}

// ---- Palettes -------------------------------------------------------------------

static KernelPalette* newPalette(Kernel& k, uint32_t count) {
    auto* palette = static_cast<KernelPalette*>(std::calloc(1, sizeof(KernelPalette)));
    if (!palette) return nullptr;
    palette->count = count > 256 ? 256 : count;
    ++k.livePalettes;
    return palette;
}

KernelPalette* krnCreatePalette(const uint8_t* entries, uint32_t count) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    if (!entries) return nullptr;
    KernelPalette* palette = newPalette(k, count);
    if (palette) std::memcpy(palette->entries, entries, size_t(palette->count) * 4);
    return palette;
}

KernelPalette* krnCreateGrayPalette(uint32_t bitsPerPixel) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    if (bitsPerPixel < 2 || bitsPerPixel > 8) return nullptr;
    const uint32_t count = 1u << bitsPerPixel;
    KernelPalette* palette = newPalette(k, count);
    if (!palette) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t level = uint8_t(i * 255 / (count - 1));
        palette->entries[4 * i] = palette->entries[4 * i + 1] = palette->entries[4 * i + 2] = level;
    }
    return palette;
}

const uint8_t* krnPaletteEntries(const KernelPalette* palette, uint32_t* count) {
    if (!palette) return nullptr;
    if (count) *count = palette->count;
    return palette->entries;
}

void krnDestroyPalette(KernelPalette* palette) {
    if (!palette) return;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    --k.livePalettes;
    std::free(palette);
}

int32_t krnPrepareBitmap(uint32_t, BitmapDescriptor*, uint32_t) {
    YieldAfterCall yield;
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    ++k.counts.prepares;
    return 1;
}

// ---- Test hooks -----------------------------------------------------------------

void krnTestReset() {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    k.counts = {};
    k.allocFault = k.readFault = k.writeFault = k.seekFault = k.openFault = FaultPlan{};
    k.memoryLimit = KRN_TEST_DEFAULT_MEMORY_LIMIT;
    k.shortReads.clear();
    k.nextShortRead = 0;
    k.yieldAfterCalls.store(false, std::memory_order_relaxed);
}

void krnTestYieldAfterCalls(int32_t on) { kernel().yieldAfterCalls.store(on != 0, std::memory_order_relaxed); }

void krnTestSetMemoryLimit(uint64_t bytes) {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    k.memoryLimit = bytes;
}

uint64_t krnTestLiveBytes() {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    return k.liveBytes;
}

void krnTestShortReads(uint32_t minCount, const uint16_t* limits, uint32_t n) {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    k.shortReads.assign(limits, limits + (limits ? n : 0));
    k.shortReadMin = minCount;
    k.nextShortRead = 0;
}

KrnTestCounts krnTestCounts() {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    return k.counts;
}

uint32_t krnTestLiveBlocks() {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    return k.liveBlocks;
}

uint32_t krnTestOpenHandles() {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    return uint32_t(k.handles.size());
}

uint32_t krnTestLivePalettes() {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    return k.livePalettes;
}

static void setPlan(FaultPlan& plan, uint32_t n, int32_t result) {
    Kernel& k = kernel();
    std::lock_guard<KernelLock> guard(k.lock);
    plan = FaultPlan{n, 0, result};
}

void krnTestFailAlloc(uint32_t n) { setPlan(kernel().allocFault, n, -1); }
void krnTestFailRead(uint32_t n, int32_t result) { setPlan(kernel().readFault, n, result); }
void krnTestFailWrite(uint32_t n, int32_t result) { setPlan(kernel().writeFault, n, result); }
void krnTestFailSeek(uint32_t n) { setPlan(kernel().seekFault, n, -1); }
void krnTestFailOpen(uint32_t n) { setPlan(kernel().openFault, n, -1); }
