#include "fuzz/common/fuzz_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "kernel/kernel_test.h"

namespace {

template <typename F>
F lookUp(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) fuzzFail(name);
    return reinterpret_cast<F>(symbol);
}

FuzzModule loadModule() {
    const char* path = std::getenv("JBIG_MODULE");
    if (path == nullptr || *path == '\0') path = JBIG_MODULE_PATH;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::abort();
    }
    auto dllMain = lookUp<int32_t (*)(void*, uint32_t, void*)>(handle, "DllMain");
    if (dllMain(handle, 1, nullptr) != 1) fuzzFail("DllMain did not report success");
    FuzzModule module;
    module.fltInfo = lookUp<int32_t (*)(InfoRequest*)>(handle, "fltInfo");
    module.fltLoad = lookUp<int32_t (*)(LoadRequest*)>(handle, "fltLoad");
    module.fltSave = lookUp<int32_t (*)(SaveRequest*)>(handle, "fltSave");
    module.fltEnumDimensions = lookUp<int32_t (*)(EnumRequest*)>(handle, "fltEnumDimensions");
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
