// Loading the filter module the way the kernel does: by path, DllMain first,
// entry points looked up by name.
#pragma once

#include <cstdint>
#include <string>

#include "abi/host_records.h"

using DllMainFn = int32_t (*)(void* module, uint32_t reason, void* reserved);
using InfoFn = int32_t (*)(InfoRequest*);
using LoadFn = int32_t (*)(LoadRequest*);
using SaveFn = int32_t (*)(SaveRequest*);
using EnumDimensionsFn = int32_t (*)(EnumRequest*);

// The reasons DllMain is called with, in the platform's numbering.
inline constexpr uint32_t MODULE_DETACH = 0;
inline constexpr uint32_t MODULE_ATTACH = 1;

class FilterModule {
public:
    FilterModule() = default;
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;
    ~FilterModule() { close(); }

    // Opens the library, calls DllMain(attach) and resolves the four entry points.
    bool open(const std::string& path, std::string* error);
    // DllMain(detach), then the library is unloaded. Safe to call twice.
    void close();

    void* handle() const { return handle_; }
    DllMainFn dllMain() const { return dllMain_; }

    InfoFn info = nullptr;
    LoadFn load = nullptr;
    SaveFn save = nullptr;
    EnumDimensionsFn enumDimensions = nullptr;

private:
    void* handle_ = nullptr;
    DllMainFn dllMain_ = nullptr;
};

// The module jbigtool uses: --module PATH, else $JBIGTOOL_MODULE, else the one
// built next to the tool.
std::string defaultModulePath();
