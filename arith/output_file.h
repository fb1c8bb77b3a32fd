// The buffered output file, the one writer of a save: coded bytes are collected in
// a 1024-byte buffer and handed to the byte store whenever it is full; the header and
// the palette segment go out as blocks of their own, and the layers are put in
// order in the file here too. Every write failure is kept in one sticky flag.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "abi/result_codes.h"

inline constexpr uint32_t OUTPUT_BUFFER_SIZE = 1024;

// Where the bytes go: a file of the kernel's, or the library's memory or stream. The
// calls have the kernel's file semantics (krnWrite, krnRead, krnSeek with the
// STORE_SEEK_* origins; a write of 0 bytes ends the store at the position).
inline constexpr int32_t STORE_SEEK_SET = 0;
inline constexpr int32_t STORE_SEEK_CUR = 1;
inline constexpr int32_t STORE_SEEK_END = 2;
struct ByteStore {
    int32_t (*write)(void* context, const void* bytes, uint32_t count);  // bytes written
    int32_t (*read)(void* context, void* bytes, uint32_t count);         // bytes read, -1 on failure
    int32_t (*seek)(void* context, int32_t offset, int32_t origin);      // new position, -1 on failure
    void (*close)(void* context);
};

struct OutputFile {
    uint8_t* buffer;   // OUTPUT_BUFFER_SIZE bytes; null while closed
    uint32_t size;     // capacity of buffer
    uint32_t fill;     // bytes waiting in buffer
    ByteStore store;   // its calls null while closed
    void* storeContext;
    CodecMemory memory;  // where the buffer came from
    int32_t failed;    // 1 once any write of the buffer came short; sticky until closed
};

// A record that is not open: closeOutput may be called on it and does nothing.
inline OutputFile closedOutput() { return OutputFile{nullptr, OUTPUT_BUFFER_SIZE, 0, {}, nullptr, {}, 0}; }

// Takes an open store and gives the file its buffer: FLT_SUCCESS or FLT_ERR_NOMEM (the
// store is the file's then, and closeOutput closes it).
int32_t openOutputStore(OutputFile* file, const ByteStore& store, void* storeContext, const CodecMemory& memory);
inline int32_t putOutputByte(OutputFile* file, uint8_t b);
// Hands the buffer to the store: FLT_SUCCESS, or FLT_ERR_WRITE once any write failed.
int32_t flushOutput(OutputFile* file);
// Writes count bytes with one store write, after what the buffer holds (the header
// and the palette segment come before any coded byte, so the buffer is empty then).
// FLT_SUCCESS, or FLT_ERR_WRITE once any write failed.
int32_t writeOutputBlock(OutputFile* file, const void* bytes, uint32_t count);
// The file position after the bytes written so far (call it with the buffer empty);
// -1 when the store cannot tell.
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
