// What every fuzz target shares: the module loaded by path the way the kernel loads
// it (DllMain first, the entry points looked up by name), and the checks that a call
// gave back every block and handle. A failed check aborts, so that libFuzzer and the
// replay driver both report it with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/host_records.h"

struct FuzzModule {
    int32_t (*fltInfo)(InfoRequest*) = nullptr;
    int32_t (*fltLoad)(LoadRequest*) = nullptr;
    int32_t (*fltSave)(SaveRequest*) = nullptr;
    int32_t (*fltEnumDimensions)(EnumRequest*) = nullptr;
};

// The module of this build (JBIG_MODULE_PATH, or the file named by the environment
// variable JBIG_MODULE), loaded on first use; aborts when it cannot be loaded.
const FuzzModule& fuzzModule();

// Prints the message and aborts.
[[noreturn]] void fuzzFail(const char* what, long value = 0);

// True for FLT_SUCCESS and for the failure codes an entry point may return; false for
// the decoder's internal statuses and for anything unknown.
bool isEntryPointResult(int32_t result);

// Live blocks, open handles and palettes of the stand-in kernel.
struct KernelCounts {
    uint32_t blocks;
    uint32_t handles;
    uint32_t palettes;
};
KernelCounts kernelCounts();
// Aborts unless blocks, handles and palettes are as before.
void expectKernelUnchanged(const KernelCounts& before, const char* after);

// The entry point of a fuzz target, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
