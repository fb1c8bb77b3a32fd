// Temporary files for standard input and output: the module opens files by name,
// so data that comes from or goes to a pipe passes through a file.
#pragma once

#include <string>

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { remove(); }

    // Creates an empty file in `directory` (empty: $TMPDIR or /tmp) whose name starts with `stem`.
    bool create(const std::string& directory, const std::string& stem, std::string* error);
    const std::string& path() const { return path_; }
    // Renames the file to `target`; afterwards nothing is removed.
    bool moveTo(const std::string& target, std::string* error);
    void remove();

private:
    std::string path_;
};

// Reads all of standard input into a new temporary file.
bool stdinToTempFile(TempFile& file, std::string* error);
// Copies a file to standard output.
bool fileToStdout(const std::string& path, std::string* error);
// The directory part of a path ("." when there is none).
std::string directoryOf(const std::string& path);
// Writes bytes to standard output.
bool bytesToStdout(const void* data, size_t size, std::string* error);
