// The module's one way to take and give back memory: sizes are checked against
// 32 bits before the kernel is asked, and owning pointers are null while empty.
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

// count blocks of size bytes in one block; null when the product does not fit in
// 32 bits (the kernel is not asked) or the kernel has no memory.
inline void* allocArray(uint64_t count, uint64_t size) {
    if (size != 0 && count > UINT32_MAX / size) return nullptr;
    return krnAlloc(uint32_t(count * size));
}

// count records of type T.
template <typename T>
T* allocRecords(uint64_t count) {
    return static_cast<T*>(allocArray(count, sizeof(T)));
}

// count pointers, all null.
template <typename T>
T** allocPointers(uint64_t count) {
    T** array = allocRecords<T*>(count);
    if (array) {
        for (uint64_t i = 0; i < count; ++i) array[i] = nullptr;
    }
    return array;
}

// Gives the block back, if there is one, and leaves the pointer null.
template <typename T>
void releaseBlock(T*& block) {
    if (block) krnFree(block);
    block = nullptr;
}
