// Where a command reads: a path, a FIFO, /dev/stdin or "-", each read once. An image
// to encode is read as a stream; a JBIG file, which the module opens by name and seeks
// in, is handed over by path when it is a regular file and otherwise first read into
// one of the kernel's in-memory files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/output_target.h"

// A buffered reader over a descriptor. Throws Failure (naming the input and the
// operating system's reason) when a read fails.
class ByteInput {
public:
    ByteInput() = default;
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;
    ~ByteInput();

    // Opens IN ("-" is standard input). Throws Failure: missing file, a directory, ...
    void open(const std::string& argument);
    const std::string& name() const { return name_; }
    FileIdentity identity() const { return identity_; }
    bool isRegularFile() const { return regular_; }

    // The next byte, or -1 at the end.
    int peek() {
        if (pos_ == end_ && !fill()) return -1;
        return buffer_[pos_];
    }
    int get() {
        if (pos_ == end_ && !fill()) return -1;
        return buffer_[pos_++];
    }
    // Up to count (at most 16) of the next bytes, left to be read; fewer only at the end.
    size_t peekBytes(uint8_t* bytes, size_t count);
    // Bytes taken from the input so far.
    uint64_t position() const { return consumed_ + pos_; }
    // Up to size bytes; fewer only at the end of the input.
    size_t read(void* data, size_t size);
    // Skips size bytes; the count skipped (fewer at the end).
    uint64_t skip(uint64_t size);
    // Everything that is left.
    std::vector<uint8_t> readAll();

private:
    bool fill();
    std::string name_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool regular_ = false;
    FileIdentity identity_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    uint64_t consumed_ = 0;  // bytes taken before the buffer's first
};

// A JBIG file the module can open by name.
class JbigInput {
public:
    JbigInput() = default;
    JbigInput(const JbigInput&) = delete;
    JbigInput& operator=(const JbigInput&) = delete;
    ~JbigInput();

    // Throws Failure when FILE cannot be opened or read.
    void open(const std::string& argument);
    const std::string& name() const { return name_; }      // for messages
    const std::string& path() const { return path_; }      // for the module
    FileIdentity identity() const { return identity_; }
    // The first bytes of the file (up to count), read by the host itself.
    std::vector<uint8_t> head(size_t count) const;
    // The last two bytes, or fewer for a shorter file.
    std::vector<uint8_t> tail() const;
    uint64_t size() const { return size_; }

private:
    std::string name_;
    std::string path_;
    std::string memoryName_;  // the kernel's in-memory file, when there is one
    FileIdentity identity_;
    uint64_t size_ = 0;
};
