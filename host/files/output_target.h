// Where a command writes: outputs that never destroy anything. A regular file, or a
// name that does not exist yet, is written as a temporary file beside it and renamed
// over it only when complete; a symbolic link is written through to the file it
// names (the link stays a link); anything else (a terminal, a device, a FIFO, a
// socket, standard output) is opened and written directly. Temporary files are
// removed on failure and when the process is stopped by SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// dev and inode of a file, to tell that two names are the same file (on Windows the
// volume's serial number and the file's index).
struct FileIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
};
FileIdentity identityOfPath(const std::string& path);
FileIdentity identityOfDescriptor(int fd);

// Removes every registered temporary file on SIGINT, SIGTERM and SIGHUP, then lets
// the signal end the process. Installed once, before the first temporary file.
void installCleanupOnSignals();

class OutputTarget {
public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() { abandon(); }

    // OUT as given ("-" is standard output). Nothing is created yet. Throws Failure
    // (with the name and the reason) when OUT cannot be written at all.
    void prepare(const std::string& argument);
    const std::string& name() const { return name_; }  // for messages
    // A file that is renamed into place: a path the module can write to and seek in.
    bool replacesFile() const { return kind_ == Kind::Replace; }
    bool isStandardOutput() const { return standardOutput_; }
    // The file that OUT names now, if any (to refuse OUT = input).
    FileIdentity identity() const;

    // Creates the temporary file, or opens the direct output. Throws Failure.
    void open();
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // The temporary file's path (replacesFile() only), after open().
    const std::string& temporaryPath() const { return temp_; }
    // Seeking and truncating work (a temporary file or a regular standard output).
    bool seekable() const { return seekable_; }

    // Writes all the bytes at the current position; throws Failure naming OUT.
    void write(const void* data, size_t size);
    // Writes at a position (seekable only); throws Failure.
    void writeAt(uint64_t offset, const void* data, size_t size);
    void truncate(uint64_t size);

    // Closes and, for a temporary file, renames it over OUT. Throws Failure.
    void commit();
    // Closes and removes the temporary file, if any; the target stays as it was.
    void abandon();

private:
    enum class Kind { Replace, Direct };
    [[noreturn]] void fail(const std::string& what, int error);
    std::string name_;
    std::string path_;  // the file to replace, or the direct output's path
    std::string temp_;
    Kind kind_ = Kind::Replace;
    bool standardOutput_ = false;
    bool seekable_ = false;
    int fd_ = -1;
    int tempSlot_ = -1;
    unsigned permissions_ = 0;  // of the temporary file once complete (POSIX)
};

// Creates a registered temporary file in `directory` named STEM-XXXXXX; returns its
// descriptor and sets *path, or -1 with errno set. unregisterTemporary forgets it.
int createTemporary(const std::string& directory, const std::string& stem, std::string* path, int* slot);
void unregisterTemporary(int slot);

// The directory part of a path ("." when there is none).
std::string directoryOf(const std::string& path);

// The system calls of open(), in each platform's form: a descriptor, or -1 with errno
// set. Standard output is duplicated (in binary mode on Windows); *seekable when it is
// a regular file, not appended to, at its start.
int duplicateStandardOutput(bool* seekable);
// An output written in place: a device, a FIFO, a socket.
int openDirect(const std::string& path);
// The permissions a complete temporary file takes: those of the file it replaces, or
// of a new file (POSIX; 0 on Windows).
unsigned permissionsFor(const std::string& path);

// The system calls of commit() and abandon(), in each platform's form: 0 or the errno.
int closeDescriptor(int fd);
// Gives a complete temporary file the permissions of what it replaces (POSIX; nothing on Windows).
int setPermissions(int fd, unsigned permissions);
int replaceFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);
