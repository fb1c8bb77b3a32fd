// In-memory files of the stand-in kernel (names "mem:...").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel_host.h"
#include "tests/support/test_data.h"  // readHostFile, writeHostFile

// A fresh, unused in-memory file name ("mem:<stem>-<n>").
std::string uniqueMemName(const std::string& stem = "file");

// Puts bytes into the in-memory file name (replacing it); returns name.
std::string putMemFile(const std::string& name, const Bytes& bytes);
// Puts bytes into a fresh in-memory file; returns its name.
std::string putMemFile(const Bytes& bytes);

// The current bytes of an in-memory file; throws std::runtime_error when it does not exist.
Bytes getMemFile(const std::string& name);
bool memFileExists(const std::string& name);
void removeMemFile(const std::string& name);

// An in-memory file opened through krnOpen for reading (as the kernel does before an
// information request); closed and removed on destruction. handle() is negative
// when the open failed.
class OpenMemFile {
public:
    explicit OpenMemFile(const Bytes& bytes);
    ~OpenMemFile();
    int32_t handle() const { return handle_; }
    const std::string& name() const { return file_.name(); }

private:
    KernelMemoryFile file_;
    int32_t handle_ = -1;
};

