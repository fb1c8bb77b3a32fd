// The buffered output file: coded bytes are collected in a 1024-byte buffer and
// handed to the kernel whenever it is full.
#pragma once

#include <cstdint>

#include "abi/result_codes.h"

inline constexpr uint32_t OUTPUT_BUFFER_SIZE = 1024;

struct OutputFile {
    uint8_t* buffer;   // OUTPUT_BUFFER_SIZE bytes from krnAlloc; null while closed
    uint32_t size;     // capacity of buffer
    uint32_t fill;     // bytes waiting in buffer
    int32_t handle;    // kernel file handle (0 or more); -1 while closed
    int32_t failed;    // 1 once any write of the buffer came short; sticky until closed
};

int32_t openOutput(OutputFile* file, const char* name, int32_t flags, int32_t mode);
inline int32_t putOutputByte(OutputFile* file, uint8_t b);
int32_t flushOutput(OutputFile* file);
int32_t closeOutput(OutputFile* file);

#include "arith/output_file_inline.h"
