// What the library's files share: the C face's records, the codec's result codes
// turned into the library's, the caller's allocation pair as the codec's, and the
// rules the library decodes by.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "format/acceptance.h"
#include "format/limits.h"
#include "lib/jbigcodec.h"

// The public header's copies of the codec's limits, which it cannot include.
static_assert(JBC_MAX_LAYERS == MAX_LAYERS);
static_assert(JBC_DEFAULT_MAX_PIXELS == DEFAULT_MAX_PIXELS);
static_assert(JBC_MAX_AT_OFFSET == MAX_AT_OFFSET_FORMAT);
static_assert(JBC_UNKNOWN_HEIGHT == UNKNOWN_HEIGHT);

// The caller's pair (or malloc and free) as the codec takes it.
CodecMemory codecMemoryOf(const jbc_allocator* allocator);

// A block of the library's own from the same pair, and its release.
void* allocBytes(const CodecMemory& memory, size_t size);
void releaseBytes(const CodecMemory& memory, void* block);

// The codec's result code as the library's.
int resultOf(int32_t codecResult);

// The library's default working memory is the rules' own.
static_assert(JBC_DEFAULT_MAX_MEMORY == LIBRARY_RULES.maxMemory);

// Hands the caller's sized info what fits in its struct_size (the rest of it
// cleared): JBC_OK, or JBC_ERR_ARGUMENT for a null info or one too small for a field.
int putInfo(const jbc_info& full, jbc_info* info);

// P-bit pixels packed most significant bit first, and samples of 1, 2 or 4 bytes.
void unpackSamples(const uint8_t* packed, uint32_t P, uint32_t width, void* samples);
void packSamples(const void* samples, uint32_t P, uint32_t width, uint8_t* packed);
