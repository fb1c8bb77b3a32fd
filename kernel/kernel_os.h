// The operating system's side of the stand-in kernel: files by descriptor, the lock
// that orders the services, and giving up the processor. kernel_posix.cpp and
// kernel_windows.cpp implement it; kernel.cpp keeps everything else (handles,
// in-memory files, fault plans, accounting) the same on both.
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <mutex>
#endif

// Opens a file with the kernel's open flags and permission modes (the Windows C
// runtime's values): a descriptor, or -1.
int osOpen(const char* name, int32_t flags, int32_t mode);
void osClose(int fd);
// One read or write of at most count bytes: bytes moved, 0 at the end, -1 on failure.
int32_t osRead(int fd, void* buffer, uint32_t count);
int32_t osWrite(int fd, const void* buffer, uint32_t count);
// The new position from the start, or -1 (also past the largest signed 32-bit position).
int32_t osSeek(int fd, int32_t offset, int32_t origin);
// Ends the file at the current position; false on failure.
bool osTruncateHere(int fd);
void osYield();

// The kernel's lock, for threads of any origin.
#ifdef _WIN32
class KernelLock {
public:
    void lock();
    void unlock();

private:
    void* srw_ = nullptr;  // an SRWLOCK: one pointer, all zero when free
};
#else
using KernelLock = std::mutex;
#endif
