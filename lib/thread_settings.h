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
