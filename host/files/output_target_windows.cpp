// Where a command writes, on Windows (output_target.cpp is the POSIX form): a regular
// file, or a name that does not exist yet, is written as a temporary file beside it and
// moved over it only when complete; a device (NUL, CON) or standard output is written
// directly, in binary mode. Temporary files are removed on failure and when the console
// stops the process (Ctrl+C, Ctrl+Break, closing the window). Windows' symbolic links
// are rare and not followed: a link named as OUT is replaced by the file.
#include "host/files/output_target.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "host/base/tool_errors.h"

namespace {

// Temporary files the console handler removes: fixed storage, registered under a lock
// because the handler runs on a thread of its own.
constexpr int TEMP_SLOTS = 16;
char temporaryPaths[TEMP_SLOTS][MAX_PATH];
volatile LONG temporaryUsed[TEMP_SLOTS];
CRITICAL_SECTION temporaryLock;

BOOL WINAPI removeTemporariesOnStop(DWORD) {
    EnterCriticalSection(&temporaryLock);
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (temporaryUsed[i]) DeleteFileA(temporaryPaths[i]);
    LeaveCriticalSection(&temporaryLock);
    return FALSE;  // and then the default handler ends the process
}


FileIdentity identityOfHandle(HANDLE handle) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &info)) {
        id.known = true;
        id.device = info.dwVolumeSerialNumber;
        id.inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return id;
}

bool isRegular(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

}  // namespace

FileIdentity identityOfPath(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FileIdentity{};
    const FileIdentity id = identityOfHandle(handle);
    CloseHandle(handle);
    return id;
}

FileIdentity identityOfDescriptor(int fd) { return identityOfHandle(HANDLE(::_get_osfhandle(fd))); }

void installCleanupOnSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    InitializeCriticalSection(&temporaryLock);
    SetConsoleCtrlHandler(removeTemporariesOnStop, TRUE);
}

int createTemporary(const std::string& directory, const std::string& stem, std::string* path, int* slot) {
    installCleanupOnSignals();
    const std::string prefix = directory + "\\" + stem + "-";
    if (prefix.size() + 8 >= MAX_PATH) {
        errno = ENAMETOOLONG;
        return -1;
    }
    EnterCriticalSection(&temporaryLock);
    int free = -1;
    for (int i = 0; i < TEMP_SLOTS && free < 0; ++i)
        if (!temporaryUsed[i]) free = i;
    if (free < 0) {
        LeaveCriticalSection(&temporaryLock);
        errno = EMFILE;
        return -1;
    }
    static std::minstd_rand names(GetTickCount() ^ GetCurrentProcessId());
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06x", unsigned(names() & 0xFFFFFF));
        const std::string name = prefix + suffix;
        std::memcpy(temporaryPaths[free], name.c_str(), name.size() + 1);
        fd = ::_open(temporaryPaths[free], _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) break;
    }
    const int saved = errno;
    if (fd >= 0) {
        temporaryUsed[free] = 1;
        *path = temporaryPaths[free];
        *slot = free;
    }
    LeaveCriticalSection(&temporaryLock);
    errno = saved;
    return fd;
}

void unregisterTemporary(int slot) {
    if (slot < 0 || slot >= TEMP_SLOTS) return;
    EnterCriticalSection(&temporaryLock);
    temporaryUsed[slot] = 0;
    LeaveCriticalSection(&temporaryLock);
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

void OutputTarget::prepare(const std::string& argument) {
    abandon();
    name_ = argument == "-" ? "standard output" : argument;
    standardOutput_ = argument == "-";
    if (standardOutput_) {
        kind_ = Kind::Direct;
        return;
    }
    path_ = argument;
    struct _stat64 st {};
    if (::_stat64(path_.c_str(), &st) == 0) {
        if ((st.st_mode & _S_IFMT) == _S_IFDIR) fail("", EISDIR);
        kind_ = (st.st_mode & _S_IFMT) == _S_IFREG ? Kind::Replace : Kind::Direct;
    } else {
        if (errno != ENOENT) fail("", errno);
        kind_ = Kind::Replace;
    }
}

int duplicateStandardOutput(bool* seekable) {
    const int fd = ::_dup(1);
    if (fd < 0) return -1;
    ::_setmode(fd, _O_BINARY);
    *seekable = isRegular(fd) && ::_lseeki64(fd, 0, SEEK_CUR) == 0;
    return fd;
}

int openDirect(const std::string& path) { return ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT); }

// The result keeps what the file system gives a new file (setPermissions does nothing).
unsigned permissionsFor(const std::string&) { return 0; }

void OutputTarget::write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : unsigned(size);
        const int n = ::_write(fd_, p, chunk);
        if (n <= 0) fail("cannot write", n < 0 ? errno : ENOSPC);
        p += n;
        size -= size_t(n);
    }
}

// As pwrite: the current position stays where it was.
void OutputTarget::writeAt(uint64_t offset, const void* data, size_t size) {
    const int64_t here = ::_lseeki64(fd_, 0, SEEK_CUR);
    if (here < 0 || ::_lseeki64(fd_, int64_t(offset), SEEK_SET) < 0) fail("cannot write", errno);
    write(data, size);
    if (::_lseeki64(fd_, here, SEEK_SET) < 0) fail("cannot write", errno);
}

void OutputTarget::truncate(uint64_t size) {
    const errno_t error = ::_chsize_s(fd_, int64_t(size));
    if (error != 0) fail("cannot write", error);
}

int closeDescriptor(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

// The result keeps what the file system gives a new file.
int setPermissions(int, unsigned) { return 0; }

int replaceFile(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : EACCES;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }
