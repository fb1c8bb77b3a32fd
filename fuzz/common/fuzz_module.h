// The module loaded by path the way the kernel loads it (DllMain first, the entry
// points looked up by name), for the fuzz targets that call its entry points.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "fuzz/common/fuzz_checks.h"

struct FuzzModule {
    int32_t (*fltInfo)(InfoRequest*) = nullptr;
    int32_t (*fltLoad)(LoadRequest*) = nullptr;
    int32_t (*fltSave)(SaveRequest*) = nullptr;
    int32_t (*fltEnumDimensions)(EnumRequest*) = nullptr;
};

// The module of this build (JBIG_MODULE_PATH, or the file named by the environment
// variable JBIG_MODULE), loaded on first use; aborts when it cannot be loaded.
const FuzzModule& fuzzModule();
