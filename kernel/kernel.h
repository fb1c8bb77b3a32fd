// The kernel's memory and file services. The module reaches memory and files only
// through these; the codec folders below filter/ use nothing else of the kernel.
// The services on bitmaps and palettes, which take the host records, are in
// kernel/kernel_bitmap.h.
#pragma once

#include <cstdint>

// The kernel exports its services by name with C linkage; on Windows they come from
// morvex.dll (MORVEX_BUILD is set while the kernel itself is built).
#if defined(_WIN32) && defined(MORVEX_BUILD)
#define KRN_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define KRN_API extern "C" __declspec(dllimport)
#else
#define KRN_API extern "C" __attribute__((visibility("default")))
#endif

// Open flags and permission modes, in the low-level open convention of the host's runtime.
inline constexpr int32_t KRN_O_RDONLY = 0x0000;
inline constexpr int32_t KRN_O_WRONLY = 0x0001;
inline constexpr int32_t KRN_O_RDWR = 0x0002;
inline constexpr int32_t KRN_O_ACCESS = 0x0003;  // the access bits: RDONLY, WRONLY or RDWR
inline constexpr int32_t KRN_O_CREAT = 0x0100;
inline constexpr int32_t KRN_O_TRUNC = 0x0200;
inline constexpr int32_t KRN_O_BINARY = 0x8000;
inline constexpr int32_t KRN_READ_FLAGS = KRN_O_BINARY;                                      // 0x8000
inline constexpr int32_t KRN_WRITE_FLAGS = KRN_O_BINARY | KRN_O_TRUNC | KRN_O_CREAT | KRN_O_RDWR;  // 0x8302
inline constexpr int32_t KRN_MODE_WRITE = 0x80;
inline constexpr int32_t KRN_MODE_READ = 0x100;

inline constexpr int32_t KRN_SEEK_SET = 0;
inline constexpr int32_t KRN_SEEK_CUR = 1;
inline constexpr int32_t KRN_SEEK_END = 2;

KRN_API void* krnAlloc(uint32_t size);
KRN_API void krnFree(void* block);

// A handle (0 or more), or -1 when the file cannot be opened.
KRN_API int32_t krnOpen(const char* name, int32_t flags, int32_t mode);
KRN_API void krnClose(int32_t handle);
// Bytes read: count, fewer at the end of the file, 0 at the end, -1 on failure.
KRN_API int32_t krnRead(int32_t handle, void* buffer, uint32_t count);
// The new position from the start of the file, or -1 on failure.
KRN_API int32_t krnSeek(int32_t handle, int32_t offset, int32_t origin);
// Bytes written; a count of 0 ends the file at the current position.
KRN_API int32_t krnWrite(int32_t handle, const void* buffer, uint32_t count);
