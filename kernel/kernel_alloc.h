// The module's memory pair over the kernel's services: the codec takes every block
// through it (abi/codec_memory.h); a size beyond 32 bits never reaches the kernel.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "kernel/kernel.h"

inline void* kernelAlloc(void*, size_t size) {
    return uint64_t(size) > UINT32_MAX ? nullptr : krnAlloc(uint32_t(size));
}
inline void kernelRelease(void*, void* block) { krnFree(block); }

inline CodecMemory kernelMemory() { return CodecMemory{kernelAlloc, kernelRelease, nullptr}; }
