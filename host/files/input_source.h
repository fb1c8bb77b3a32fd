// Where a command reads: a path, a FIFO, /dev/stdin or "-", each read once. An image
// to encode is read as a stream; a JBIG file by path when it is a regular file, else
// into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/files/output_target.h"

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

// A JBIG file: a regular file by its path, anything else (a pipe, standard input)
// read once and kept in memory.
class JbigInput {
public:
    JbigInput() = default;
    JbigInput(const JbigInput&) = delete;
    JbigInput& operator=(const JbigInput&) = delete;

    // Throws Failure when FILE cannot be opened or read.
    void open(const std::string& argument);
    // A part of another input (an image after another one, a TIFF strip), in memory.
    void openBytes(const std::string& name, std::vector<uint8_t> bytes);
    const std::string& name() const { return name_; }  // for messages
    // The regular file's path; empty for an input kept in memory.
    const std::string& path() const { return path_; }
    FileIdentity identity() const { return identity_; }
    // The whole file, read on first use. Throws Failure when it cannot be read.
    const std::vector<uint8_t>& bytes() const;
    // The first bytes of the file (up to count).
    std::vector<uint8_t> head(size_t count) const;
    uint64_t size() const { return size_; }

private:
    std::string name_;
    std::string path_;
    FileIdentity identity_;
    uint64_t size_ = 0;
    mutable std::vector<uint8_t> bytes_;
    mutable bool loaded_ = false;
};
