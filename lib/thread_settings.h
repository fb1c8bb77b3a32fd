// What the library's own tests ask of its threads.
#pragma once

#include "lib/jbigcodec.h"

// Whether the planes of the stream being decoded went to threads (once the header is in).
bool decoderUsesThreads(const jbc_decoder* decoder);
// Once the header is in: blocks of fewer bytes are decoded on the caller's thread
// (PLANE_THREADS_BLOCK by default; 0: every block goes to the threads).
void setBlockForThreads(jbc_decoder* decoder, uint32_t bytes);
