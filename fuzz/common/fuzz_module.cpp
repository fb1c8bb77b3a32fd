#include "fuzz/common/fuzz_module.h"

#include <cstdio>
#include <cstdlib>

#include <string>

#include "host/codec/filter_module.h"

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

// libFuzzer calls this before the first input: the module is loaded before fuzzing
// starts, so that its coverage counters are registered from the beginning.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzModule();
    return 0;
}
