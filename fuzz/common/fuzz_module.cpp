#include "fuzz/common/fuzz_module.h"

#include <cstdio>
#include <cstdlib>

#include <string>

#include "host/filter_module.h"
#include "kernel/kernel_test.h"

namespace {

FuzzModule loadModule() {
    const char* path = std::getenv("JBIG_MODULE");
    if (path == nullptr || *path == '\0') path = JBIG_MODULE_PATH;
    // Kept loaded for the whole run, as the kernel keeps a filter.
    static FilterModule loaded;
    std::string error;
    if (!loaded.open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    FuzzModule module;
    module.fltInfo = loaded.info;
    module.fltLoad = loaded.load;
    module.fltSave = loaded.save;
    module.fltEnumDimensions = loaded.enumDimensions;
    return module;
}

}  // namespace

const FuzzModule& fuzzModule() {
    static const FuzzModule module = loadModule();
    return module;
}

void fuzzFail(const char* what, long value) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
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

KernelCounts kernelCounts() { return {krnTestLiveBlocks(), krnTestOpenHandles(), krnTestLivePalettes()}; }

void expectKernelUnchanged(const KernelCounts& before, const char* after) {
    const KernelCounts now = kernelCounts();
    if (now.blocks != before.blocks || now.handles != before.handles || now.palettes != before.palettes) {
        std::fprintf(stderr, "after %s: blocks %u -> %u, handles %u -> %u, palettes %u -> %u\n", after,
                     before.blocks, now.blocks, before.handles, now.handles, before.palettes, now.palettes);
        std::abort();
    }
}

// libFuzzer calls this before the first input: the module is loaded before fuzzing
// starts, so that its coverage counters are registered from the beginning.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzModule();
    return 0;
}
