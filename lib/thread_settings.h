// The thread settings of the library's contexts, for the library's own code and tests
// until they are settings by name on the public contexts.
#pragma once

#include <cstdint>

#include "lib/jbigcodec.h"

// Threads for the planes of a gray stream: 1 (the default) none, 0 the machine's
// cores. Before the first byte (else JBC_ERR_STATE).
int setDecoderThreads(jbc_decoder* decoder, uint32_t threads);

// Whether the planes of the stream being decoded went to threads (once the header is in).
bool decoderUsesThreads(const jbc_decoder* decoder);

// jbc_encode and jbc_encode_alloc with the planes of a gray image coded on threads
// (1: none; 0: the machine's cores); the same bytes at any count.
int encodeWithThreads(uint32_t width, uint32_t height, uint32_t bits_per_pixel, const jbc_encode_settings* settings,
                      jbc_read_callback read, void* read_opaque, jbc_write_callback write, void* write_opaque,
                      const jbc_allocator* allocator, uint32_t threads);
int encodeAllocWithThreads(const void* pixels, size_t stride, uint32_t width, uint32_t height, uint32_t bits_per_pixel,
                           const jbc_encode_settings* settings, void** out, size_t* out_size,
                           const jbc_allocator* allocator, uint32_t threads);
