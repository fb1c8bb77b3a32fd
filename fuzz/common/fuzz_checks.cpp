/*
 * Turns a broken expectation into a message on stderr and an abort. Counts taken with kernelCounts
 * before a call go to expectKernelUnchanged after it, which compares them with fresh ones.
 */
#include "fuzz/common/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/kernel_test.h"

void fuzzFail(const char* what, long value) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
    // The SIGABRT raised here lets the replay driver save the current input before the process
    // dies.
    std::abort();
}

bool isEntryPointResult(int32_t result) {
    switch (result) {
        case FLT_SUCCESS:
        case FLT_ERR_NOMEM:
        case FLT_ERR_WRITE:
        case FLT_ERR_READ:
        case FLT_ERR_NONAME:
        case FLT_ERR_FORMAT:
        case FLT_ERR_OPEN:
        case FLT_ERR_INVALID:
        case FLT_ERR_CREATE:
        case FLT_ERR_UNSUPPORTED:
        case FLT_ERR_DATA:
            return true;
        default:
            return false;
    }
}

// The order must match the fields of KernelCounts.
KernelCounts kernelCounts() { return {krnTestLiveBlocks(), krnTestOpenHandles(), krnTestLivePalettes()}; }

void expectKernelUnchanged(const KernelCounts& before, const char* after) {
    const KernelCounts now = kernelCounts();
    // A drop fails just as a leak does: 5 blocks before and 4 now aborts.
    if (now.blocks != before.blocks || now.handles != before.handles || now.palettes != before.palettes) {
        std::fprintf(stderr, "after %s: blocks %u -> %u, handles %u -> %u, palettes %u -> %u\n", after,
                     before.blocks, now.blocks, before.handles, now.handles, before.palettes, now.palettes);
        std::abort();
    }
}
