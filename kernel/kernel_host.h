// Services of the stand-in kernel that a host uses and the module never does:
// in-memory files, for bytes that have no path of their own (a pipe's, a file the
// host makes up), and reading and releasing the palettes that the kernel made for
// a bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "kernel/kernel_bitmap.h"

// In-memory files: names that start with this prefix. krnOpen creates one only with
// the create flag. Put replaces the bytes of any file of that name (handles open on
// it see the new bytes); Remove drops the name, and handles open on the file keep
// reading and writing its bytes until they are closed.
#define KRN_MEMORY_FILE_PREFIX "mem:"
KRN_API void krnPutMemoryFile(const char* name, const uint8_t* data, uint32_t size);
// 1 and the file's current bytes when it exists, else 0. The pointer stays valid until the file changes.
KRN_API int32_t krnGetMemoryFile(const char* name, const uint8_t** data, uint32_t* size);
KRN_API void krnRemoveMemoryFile(const char* name);

// An in-memory file put for a scope: its name is removed at the end of it.
class KernelMemoryFile {
public:
    KernelMemoryFile(std::string name, const uint8_t* data, uint32_t size) : name_(std::move(name)) {
        krnPutMemoryFile(name_.c_str(), data, size);
    }
    ~KernelMemoryFile() { krnRemoveMemoryFile(name_.c_str()); }
    KernelMemoryFile(const KernelMemoryFile&) = delete;
    KernelMemoryFile& operator=(const KernelMemoryFile&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// The palette's 4-byte entries (three colour bytes, then a fourth byte) and their count.
KRN_API const uint8_t* krnPaletteEntries(const KernelPalette* palette, uint32_t* count);
KRN_API void krnDestroyPalette(KernelPalette* palette);
