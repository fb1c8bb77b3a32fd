// The built filter module as the tests call it, loaded the way the kernel does.
#pragma once

#include <cstdint>
#include <string>

#include "abi/host_records.h"
#include "host/codec/filter_module.h"

struct JbigModule {
    void* handle = nullptr;    // from dlopen (LoadLibrary); the module stays loaded for the process
    DllMainFn DllMain = nullptr;
    int32_t (*fltInfo)(InfoRequest*) = nullptr;
    int32_t (*fltLoad)(LoadRequest*) = nullptr;
    int32_t (*fltSave)(SaveRequest*) = nullptr;
    int32_t (*fltEnumDimensions)(EnumRequest*) = nullptr;
};

// Opens the module at path with the host's loader (DllMain(attach) first, which must
// answer 1) and resolves the entry points. Throws std::runtime_error when the library
// cannot be opened, refuses to start or lacks an entry point.
JbigModule loadJbigModule(const std::string& path);

// The module of this build (JBIG_MODULE_PATH), loaded once per process.
const JbigModule& jbigModule();
