/*
 * Provides the POSIX system calls behind an output that is either written in place or built in a
 * temporary file and renamed over its target. prepare() resolves the argument and picks between
 * the two; createTemporary() makes the file and enters it in a fixed table shared with the signal
 * handler. The entry stays until unregisterTemporary(), so a stop by signal removes the unfinished
 * file. The helpers that return an errno leave throwing to their caller, while the OutputTarget
 * methods throw through fail().
 */
#include "host/files/output_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/base/tool_errors.h"

namespace {

// Temporary files the signal handler removes: fixed storage, since a handler may
// only touch what is already there.
constexpr int TEMP_SLOTS = 16;
char temporaryPaths[TEMP_SLOTS][PATH_MAX];
volatile sig_atomic_t temporaryUsed[TEMP_SLOTS];

// Calls only functions allowed in a signal handler. With the default action restored, the raised
// signal ends the process once the handler returns and unblocks it, so the parent sees a death by
// that signal.
void removeTemporariesAndDie(int signal) {
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (temporaryUsed[i]) ::unlink(temporaryPaths[i]);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}


// Where a chain of symbolic links ends, even when the last name does not exist yet.
std::string followLinks(std::string path) {
    // The limit ends a circle of links; the stat() in prepare() then fails on it with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // Some links, as in /proc, report size 0, so PATH_MAX is used for them. readlink adds no
        // terminator; n is the length.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n < 0) return path;
        std::string next(target.data(), size_t(n));
        // A relative target counts from the link's own directory: out/a pointing to b gives out/b.
        if (!next.empty() && next[0] != '/') {
            const std::string dir = directoryOf(path);
            next = dir + "/" + next;
        }
        path = next;
    }
    return path;
}

}  // namespace

FileIdentity identityOfPath(const std::string& path) {
    struct stat st {};
    FileIdentity id;
    if (::stat(path.c_str(), &st) == 0) id = {true, st.st_dev, st.st_ino};
    return id;
}

FileIdentity identityOfDescriptor(int fd) {
    struct stat st {};
    FileIdentity id;
    if (::fstat(fd, &st) == 0) id = {true, st.st_dev, st.st_ino};
    return id;
}

void installCleanupOnSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal ignored by whoever started us stays ignored.
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

int createTemporary(const std::string& directory, const std::string& stem, std::string* path, int* slot) {
    installCleanupOnSignals();
    std::string name = directory + "/." + stem + "-XXXXXX";
    if (name.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int free = -1;
    for (int i = 0; i < TEMP_SLOTS && free < 0; ++i)
        if (!temporaryUsed[i]) free = i;
    if (free < 0) {
        errno = EMFILE;
        return -1;
    }
    // Registered before it exists, so that no signal can leave it behind.
    sigset_t block, old;
    // The block spans both mkostemp and the setting of the flag, so the handler finds either no
    // file or a marked slot.
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, s);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    // mkostemp replaces the X's in place, so the slot then holds the real name.
    std::memcpy(temporaryPaths[free], name.c_str(), name.size() + 1);
    const int fd = ::mkostemp(temporaryPaths[free], O_CLOEXEC);
    const int saved = errno;
    if (fd >= 0) {
        temporaryUsed[free] = 1;
        *path = temporaryPaths[free];
        *slot = free;
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return fd;
}

// Accepts -1 for no slot. Call it after the file is renamed or removed, or a signal in between
// leaves the file behind.
void unregisterTemporary(int slot) {
    if (slot >= 0 && slot < TEMP_SLOTS) temporaryUsed[slot] = 0;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void OutputTarget::prepare(const std::string& argument) {
    abandon();
    name_ = argument == "-" ? "standard output" : argument;
    standardOutput_ = argument == "-";
    // /dev/stdout and the like: the shell's standard output itself, whatever it is.
    if (!standardOutput_) {
        const FileIdentity out = identityOfDescriptor(STDOUT_FILENO);
        if (out.known && identityOfPath(argument) == out) {
            struct stat st {};
            ::lstat(argument.c_str(), &st);
            // When standard output is redirected to a regular file and OUT names that file
            // directly, it is still replaced by a rename; a link such as /dev/stdout, or anything
            // not regular, means the open descriptor.
            standardOutput_ = S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode);
        }
    }
    if (standardOutput_) {
        kind_ = Kind::Direct;
        return;
    }
    path_ = followLinks(argument);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail("", EISDIR);
        kind_ = S_ISREG(st.st_mode) ? Kind::Replace : Kind::Direct;
    } else {
        if (errno != ENOENT) fail("", errno);
        kind_ = Kind::Replace;
    }
}

int duplicateStandardOutput(bool* seekable) {
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0) return -1;
    struct stat st {};
    // writeAt() counts from the start of the file, so at an offset other than 0 it would overwrite
    // what came earlier; with O_APPEND, writes go to the end.
    const int flags = ::fcntl(fd, F_GETFL);
    *seekable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) &&
                ::lseek(fd, 0, SEEK_CUR) == 0;
    return fd;
}

int openDirect(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); }

unsigned permissionsFor(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void OutputTarget::write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a full disk, or the loop might never end.
        if (n <= 0) fail("cannot write", n < 0 ? errno : ENOSPC);
        p += n;
        size -= size_t(n);
    }
}

void OutputTarget::writeAt(uint64_t offset, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write", n < 0 ? errno : ENOSPC);
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
}

void OutputTarget::truncate(uint64_t size) {
    if (::ftruncate(fd_, off_t(size)) != 0) fail("cannot write", errno);
}

// Some file systems report a failed write only at close, so commit() checks this result before it
// renames.
int closeDescriptor(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int setPermissions(int fd, unsigned permissions) { return ::fchmod(fd, mode_t(permissions)) == 0 ? 0 : errno; }

int replaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }
