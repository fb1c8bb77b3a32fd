// How the codec takes and gives back memory: a pair of functions and their context,
// given by the face that drives the codec (the module: the kernel's services; the
// library: malloc and free, or the caller's own pair). Every block of the codec goes
// through the helpers below; sizes are checked for overflow before the pair is asked,
// and owning pointers are null while empty.
#pragma once

#include <cstddef>
#include <cstdint>

struct CodecMemory {
    void* (*alloc)(void* context, size_t size);  // null when there is no such block
    void (*release)(void* context, void* block);
    void* context;
};

// The face's own pair, for the callers that give none: defined once by each face
// (the module over the kernel, the library over malloc), never by the codec. Records
// hold the pair by value, made in code: a table of function pointers would be
// writable data of the module until relocated.
CodecMemory defaultCodecMemory();

// count blocks of size bytes in one block; null when the product does not fit in a
// size_t (the pair is not asked) or the pair has no memory.
inline void* allocArray(const CodecMemory* memory, uint64_t count, uint64_t size) {
    if (size != 0 && count > uint64_t(SIZE_MAX) / size) return nullptr;
    return memory->alloc(memory->context, size_t(count * size));
}

// count records of type T.
template <typename T>
T* allocRecords(const CodecMemory* memory, uint64_t count) {
    return static_cast<T*>(allocArray(memory, count, sizeof(T)));
}

// count pointers, all null.
template <typename T>
T** allocPointers(const CodecMemory* memory, uint64_t count) {
    T** array = allocRecords<T*>(memory, count);
    if (array) {
        for (uint64_t i = 0; i < count; ++i) array[i] = nullptr;
    }
    return array;
}

// Gives the block back, if there is one, and leaves the pointer null.
template <typename T>
void releaseBlock(const CodecMemory* memory, T*& block) {
    if (block) memory->release(memory->context, const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}
