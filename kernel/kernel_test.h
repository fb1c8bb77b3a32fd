// Test hooks of the stand-in kernel: accounting of live blocks and open handles,
// and fault injection. Tests, fuzzers and benchmarks use these (and the in-memory
// files of kernel_host.h); the module and the shipped host never do.
#pragma once

#include <cstdint>

#include "kernel/kernel_host.h"

struct KrnTestCounts {
    uint32_t allocs;   // krnAlloc calls
    uint32_t reads;    // krnRead calls
    uint32_t writes;   // krnWrite calls
    uint32_t seeks;    // krnSeek calls
    uint32_t opens;    // krnOpen calls
    uint32_t prepares; // krnPrepareBitmap calls
};

// Clears the fault plans and the call counts (live blocks and handles stay counted);
// restores the memory limit, ends short reads and yielding after calls.
KRN_API void krnTestReset();
KRN_API KrnTestCounts krnTestCounts();
KRN_API uint32_t krnTestLiveBlocks();
KRN_API uint32_t krnTestOpenHandles();
KRN_API uint32_t krnTestLivePalettes();

// Fault plans, counted from the last krnTestReset or from setting the plan: the
// n-th call (1-based) fails; 0 switches the plan off.
KRN_API void krnTestFailAlloc(uint32_t n);               // krnAlloc yields null
KRN_API void krnTestFailRead(uint32_t n, int32_t result);   // krnRead returns result (-1, or a short count it delivers)
// krnWrite stores min(result, count) bytes and returns result; a failing write of 0
// bytes returns result and leaves the file's end where it was.
KRN_API void krnTestFailWrite(uint32_t n, int32_t result);
KRN_API void krnTestFailSeek(uint32_t n);                // krnSeek returns -1 and does not move
KRN_API void krnTestFailOpen(uint32_t n);                // krnOpen returns -1

// Memory: krnAlloc yields null when the bytes of all live blocks would exceed the
// limit (krnTestReset restores the default). Bytes in live blocks.
#define KRN_TEST_DEFAULT_MEMORY_LIMIT (uint64_t(1) << 30)
KRN_API void krnTestSetMemoryLimit(uint64_t bytes);
KRN_API uint64_t krnTestLiveBytes();

// Short reads: every krnRead asking for at least minCount bytes delivers at most the
// next of the n limits (0: no limit for that read), in turn and from the first again;
// n = 0 switches this off, as krnTestReset does. Moves where a reader's blocks end.
KRN_API void krnTestShortReads(uint32_t minCount, const uint16_t* limits, uint32_t n);

// Threads: while on, every service the module uses gives up the processor
// (sched_yield) after releasing the kernel's lock. That lock orders any two kernel
// calls, so a race detector reports a race in module code only when two threads run
// it between the same two calls; under Valgrind, which runs one thread at a time and
// seldom switches, yielding hands over to another thread at every call. Off at first.
KRN_API void krnTestYieldAfterCalls(int32_t on);
