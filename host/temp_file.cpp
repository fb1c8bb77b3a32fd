/*
 * Keeps data in a named file while it passes between a pipe and code that opens files by name. A
 * TempFile owns a path and not a descriptor: create makes the file and closes it, users reopen it
 * by name, and the file is deleted with the object unless moveTo has renamed it first. The copy
 * loops retry interrupted calls and report the first failure through an optional error string.
 */
#include "host/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// write may accept only part of the data, so the loop moves on by what was taken until nothing is
// left. Callers build their message from errno straight after a false return.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Returns false in every case, so a caller can report and give up in one statement; a null error
// drops the message.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool TempFile::create(const std::string& directory, const std::string& stem, std::string* error) {
    // An object that already holds a file deletes it here, otherwise its path would be lost and
    // the file left behind.
    remove();
    std::string dir = directory;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp && *tmp ? tmp : "/tmp";
    }
    std::vector<char> name(dir.begin(), dir.end());
    // mkstemp replaces the six X characters in place, so the name must end with them and sit in a
    // writable, terminated buffer.
    const std::string tail = "/" + stem + "XXXXXX";
    name.insert(name.end(), tail.begin(), tail.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(error, "cannot create a temporary file in " + dir + ": " + std::strerror(errno));
    ::close(fd);
    path_ = name.data();
    return true;
}

bool TempFile::moveTo(const std::string& target, std::string* error) {
    // mkstemp makes the file private; the result gets the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path_.c_str(), 0666 & ~mask);
    // rename works only within one file system, so the file should have been created in the
    // target's directory, which directoryOf gives. On failure path_ is kept and the destructor
    // still deletes the file.
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return fail(error, "cannot write " + target + ": " + std::strerror(errno));
    path_.clear();
    return true;
}

void TempFile::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

// After a failure past create, the partial file still belongs to the caller's TempFile and goes
// away with it.
bool stdinToTempFile(TempFile& file, std::string* error) {
    if (!file.create("", "jbigtool-in-", error)) return false;
    const int out = ::open(file.path().c_str(), O_WRONLY | O_TRUNC);
    if (out < 0) return fail(error, std::string("cannot write a temporary file: ") + std::strerror(errno));
    std::vector<uint8_t> buffer(65536);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = fail(error, std::string("cannot read standard input: ") + std::strerror(errno));
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buffer.data(), size_t(n))) {
            ok = fail(error, std::string("cannot write a temporary file: ") + std::strerror(errno));
            break;
        }
    }
    // close can report a write error that was delayed until now; an earlier message is not
    // overwritten.
    if (::close(out) != 0 && ok) ok = fail(error, std::string("cannot write a temporary file: ") + std::strerror(errno));
    return ok;
}

bool bytesToStdout(const void* data, size_t size, std::string* error) {
    if (!writeAll(STDOUT_FILENO, static_cast<const uint8_t*>(data), size))
        return fail(error, std::string("cannot write standard output: ") + std::strerror(errno));
    return true;
}

bool fileToStdout(const std::string& path, std::string* error) {
    const int in = ::open(path.c_str(), O_RDONLY);
    if (in < 0) return fail(error, "cannot read " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> buffer(65536);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = fail(error, "cannot read " + path + ": " + std::strerror(errno));
            break;
        }
        if (n == 0) break;
        if (!bytesToStdout(buffer.data(), size_t(n), error)) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // Without this case "/x" would give an empty string, which create takes as the default
    // temporary directory.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
