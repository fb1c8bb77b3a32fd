// Loads the built filter module the way the kernel does: dlopen by path, DllMain
// first, then the five entry points looked up by name.
#pragma once

#include <cstdint>
#include <string>

#include "filter/host_records.h"

struct JbigModule {
    void* handle = nullptr;    // from dlopen; the module stays loaded for the process
    int32_t attachResult = 0;  // what DllMain answered when the module was attached
    int32_t (*DllMain)(void*, uint32_t, void*) = nullptr;
    int32_t (*fltInfo)(InfoRequest*) = nullptr;
    int32_t (*fltLoad)(LoadRequest*) = nullptr;
    int32_t (*fltSave)(SaveRequest*) = nullptr;
    int32_t (*fltEnumDimensions)(EnumRequest*) = nullptr;
};

// Reason code with which a loader attaches a library to a process.
inline constexpr uint32_t JBIG_ATTACH_PROCESS = 1;

// Opens the module at path, calls DllMain(handle, JBIG_ATTACH_PROCESS, nullptr) and
// resolves the entry points. Throws std::runtime_error when the library cannot be
// opened or an entry point is missing.
JbigModule loadJbigModule(const std::string& path);

// The module of this build (JBIG_MODULE_PATH), loaded once per process.
const JbigModule& jbigModule();
