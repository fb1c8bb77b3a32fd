// The stand-in kernel's files on Windows: the kernel's open flags and modes are the C
// runtime's own, so they go to _open as they are.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>

#include "kernel/kernel.h"
#include "kernel/kernel_os.h"

// Hands file calls to the C runtime with their arguments unchanged, relying on the assertions
// here: a flag, mode or seek origin that differs from the runtime's stops the build. KernelLock
// keeps a slim reader/writer lock inside its one pointer member, so its header needs no Windows
// header.
static_assert(KRN_O_BINARY == _O_BINARY && KRN_O_CREAT == _O_CREAT && KRN_O_TRUNC == _O_TRUNC &&
              KRN_O_RDWR == _O_RDWR && KRN_O_WRONLY == _O_WRONLY && KRN_O_RDONLY == _O_RDONLY);
static_assert(KRN_MODE_READ == _S_IREAD && KRN_MODE_WRITE == _S_IWRITE);
static_assert(KRN_SEEK_SET == SEEK_SET && KRN_SEEK_CUR == SEEK_CUR && KRN_SEEK_END == SEEK_END);

int osOpen(const char* name, int32_t flags, int32_t mode) { return ::_open(name, flags, mode); }

void osClose(int fd) { ::_close(fd); }

int32_t osRead(int fd, void* buffer, uint32_t count) { return ::_read(fd, buffer, count); }

int32_t osWrite(int fd, const void* buffer, uint32_t count) { return ::_write(fd, buffer, count); }

int32_t osSeek(int fd, int32_t offset, int32_t origin) {
    const long target = ::_lseek(fd, offset, origin);
    return target < 0 ? -1 : int32_t(target);
}

bool osTruncateHere(int fd) {
    const long here = ::_lseek(fd, 0, SEEK_CUR);
    // _chsize takes the new length, here the position just asked for, and returns 0 on success.
    return here >= 0 && ::_chsize(fd, here) == 0;
}

void osYield() { ::SwitchToThread(); }

static_assert(sizeof(SRWLOCK) == sizeof(void*));

// The lock is not recursive: a thread that holds it must not call lock again.
void KernelLock::lock() { ::AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }

void KernelLock::unlock() { ::ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&srw_)); }
