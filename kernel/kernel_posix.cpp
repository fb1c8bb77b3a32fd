// The stand-in kernel's files on POSIX systems: the kernel's open flags and modes
// (the Windows C runtime's values) translated to the system's own.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "kernel/kernel.h"
#include "kernel/kernel_os.h"

// Works on plain system descriptors and keeps nothing here between calls. The file position, held
// by the system, links the functions: osRead, osWrite and osSeek move it, and osTruncateHere cuts
// the file wherever they left it.
int osOpen(const char* name, int32_t flags, int32_t mode) {
    const int32_t access = flags & KRN_O_ACCESS;
    const bool writable = access != KRN_O_RDONLY;
    int osFlags = access == KRN_O_RDWR ? O_RDWR : access == KRN_O_WRONLY ? O_WRONLY : O_RDONLY;
    if (flags & KRN_O_CREAT) osFlags |= O_CREAT;
    // POSIX leaves O_TRUNC undefined on a read-only open, so the flag is dropped there.
    if ((flags & KRN_O_TRUNC) && writable) osFlags |= O_TRUNC;
    mode_t osMode = 0;
    if (mode & KRN_MODE_READ) osMode |= S_IRUSR | S_IRGRP | S_IROTH;
    // Write mode grants reading too, but writing to the owner alone: KRN_MODE_WRITE by itself
    // gives 0644 before the umask.
    if (mode & KRN_MODE_WRITE) osMode |= S_IWUSR | S_IRUSR | S_IRGRP | S_IROTH;
    return ::open(name, osFlags | O_CLOEXEC, osMode);
}

void osClose(int fd) { ::close(fd); }

int32_t osRead(int fd, void* buffer, uint32_t count) { return int32_t(::read(fd, buffer, count)); }

int32_t osWrite(int fd, const void* buffer, uint32_t count) { return int32_t(::write(fd, buffer, count)); }

int32_t osSeek(int fd, int32_t offset, int32_t origin) {
    const int whence = origin == KRN_SEEK_SET ? SEEK_SET : origin == KRN_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t target = ::lseek(fd, offset, whence);
    if (target < 0 || target > INT32_MAX) return -1;
    return int32_t(target);
}

bool osTruncateHere(int fd) {
    // A seek by 0 only asks for the position, which ftruncate takes as the new length.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    return here >= 0 && ::ftruncate(fd, here) == 0;
}

void osYield() { sched_yield(); }
