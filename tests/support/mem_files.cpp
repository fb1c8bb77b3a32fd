/*
 * Wraps the kernel's in-memory file calls in strings and byte vectors, and gives tests fresh names
 * and files that clean up after themselves.
 */
#include "tests/support/mem_files.h"

#include <atomic>
#include <stdexcept>

#include "kernel/kernel_host.h"

std::string uniqueMemName(const std::string& stem) {
    static std::atomic<uint32_t> next{0};
    for (;;) {
        // The atomic counter gives concurrent callers different numbers; the loop skips names
        // already taken through an explicit putMemFile.
        std::string name = std::string(KRN_MEMORY_FILE_PREFIX) + stem + "-" + std::to_string(next++);
        if (!memFileExists(name)) return name;
    }
}

std::string putMemFile(const std::string& name, const Bytes& bytes) {
    krnPutMemoryFile(name.c_str(), bytes.data(), uint32_t(bytes.size()));
    return name;
}

std::string putMemFile(const Bytes& bytes) { return putMemFile(uniqueMemName(), bytes); }

Bytes getMemFile(const std::string& name) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!krnGetMemoryFile(name.c_str(), &data, &size)) throw std::runtime_error("no in-memory file " + name);
    return size ? Bytes(data, data + size) : Bytes();
}

bool memFileExists(const std::string& name) { return krnGetMemoryFile(name.c_str(), nullptr, nullptr) != 0; }

void removeMemFile(const std::string& name) { krnRemoveMemoryFile(name.c_str()); }

// file_ is declared before handle_, so the bytes are in place under their name before krnOpen
// looks for it.
OpenMemFile::OpenMemFile(const Bytes& bytes)
    : file_(uniqueMemName(), bytes.data(), uint32_t(bytes.size())),
      handle_(krnOpen(file_.name().c_str(), KRN_READ_FLAGS, KRN_MODE_READ)) {}

// Closed before file_ removes the name.
OpenMemFile::~OpenMemFile() {
    // A failed open left a negative handle, which has nothing to close.
    if (handle_ >= 0) krnClose(handle_);
}
