// The buffered output file, the one writer of a save: coded bytes are collected in
// a 1024-byte buffer and handed to the kernel whenever it is full; the header and
// the palette segment go out as blocks of their own, and the layers are put in
// order in the file here too. Every write failure is kept in one sticky flag.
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

// A record that is not open: closeOutput may be called on it and does nothing.
inline OutputFile closedOutput() { return OutputFile{nullptr, OUTPUT_BUFFER_SIZE, 0, -1, 0}; }

// Creates the file and its buffer: FLT_SUCCESS, FLT_ERR_CREATE, or FLT_ERR_NOMEM (the
// file is open then and closeOutput closes it).
int32_t openOutput(OutputFile* file, const char* name, int32_t flags, int32_t mode);
inline int32_t putOutputByte(OutputFile* file, uint8_t b);
// Hands the buffer to the kernel: FLT_SUCCESS, or FLT_ERR_WRITE once any write failed.
int32_t flushOutput(OutputFile* file);
// Writes count bytes with one kernel write, after what the buffer holds (the header
// and the palette segment come before any coded byte, so the buffer is empty then).
// FLT_SUCCESS, or FLT_ERR_WRITE once any write failed.
int32_t writeOutputBlock(OutputFile* file, const void* bytes, uint32_t count);
// The file position after the bytes written so far (call it with the buffer empty);
// -1 when the kernel cannot tell.
int32_t outputPosition(const OutputFile* file);
// Puts the D + 1 layers, written highest first with layer d starting at layerStart[d],
// lowest first in the file: each layer above 0 is appended after layer 0 in
// increasing order, then everything from layer 0 on is copied down to where layer D
// began, and the file ends there. Reads or seeks to read that fail give
// FLT_ERR_READ; writes or seeks to write FLT_ERR_WRITE (and the file fails), and so
// does a file that did not end where the last layer does; FLT_ERR_NOMEM without a
// transfer block. The buffer must be empty.
int32_t orderLayers(OutputFile* file, const int32_t* layerStart, uint32_t D);
// Writes what is buffered, closes the file and releases the buffer: FLT_SUCCESS, or
// FLT_ERR_WRITE when any write of the file failed.
int32_t closeOutput(OutputFile* file);

#include "arith/output_file_inline.h"
