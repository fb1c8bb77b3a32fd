// What every fuzz target shares, the module or not: the checks that a call gave back
// every block, handle and palette of the stand-in kernel, and a failure that aborts,
// so that libFuzzer and the replay driver both report it with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host_records.h"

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
