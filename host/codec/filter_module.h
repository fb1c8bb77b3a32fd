// Loading the filter module the way the kernel does: by path, DllMain first, entry
// points looked up by name (on Windows by export ordinal, DllMain called by the loader).
#pragma once

#include <cstdint>
#include <string>

#include "abi/host_records.h"

// DllMain is the loader's entry: __stdcall on 32-bit Windows; the filter functions keep
// the platform's default C calling convention.
#ifdef _WIN32
using DllMainFn = int32_t(__stdcall*)(void* module, uint32_t reason, void* reserved);
#else
using DllMainFn = int32_t (*)(void* module, uint32_t reason, void* reserved);
#endif
using InfoFn = int32_t (*)(InfoRequest*);
using LoadFn = int32_t (*)(LoadRequest*);
using SaveFn = int32_t (*)(SaveRequest*);
using EnumDimensionsFn = int32_t (*)(EnumRequest*);

// The reasons DllMain is called with, in the platform's numbering.
inline constexpr uint32_t MODULE_DETACH = 0;
inline constexpr uint32_t MODULE_ATTACH = 1;

// The export ordinals by which the kernel finds the entry points on Windows.
inline constexpr uint16_t MODULE_ORDINAL_DLLMAIN = 1;
inline constexpr uint16_t MODULE_ORDINAL_INFO = 100;
inline constexpr uint16_t MODULE_ORDINAL_LOAD = 101;
inline constexpr uint16_t MODULE_ORDINAL_SAVE = 102;
inline constexpr uint16_t MODULE_ORDINAL_ENUM_DIMENSIONS = 103;

class FilterModule {
public:
    FilterModule() = default;
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;
    ~FilterModule() { close(); }

    // Opens the library, calls DllMain(attach) and resolves the four entry points
    // (on Windows the loader calls DllMain, and every entry point is found by ordinal).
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

// The folder of the running program, without a trailing separator; empty when the
// system cannot tell.
std::string executableDirectory();

// The module jbigtool uses: --module PATH, else $JBIGTOOL_MODULE, else (Linux) the one
// installed beside the tool in BIN/../lib/jbigfilter/, else the one built with it.
std::string defaultModulePath();
