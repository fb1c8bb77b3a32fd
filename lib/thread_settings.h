// What the library's own tests ask of its threads.
#pragma once

#include "lib/jbigcodec.h"

// Whether the planes of the stream being decoded went to threads (once the header is in).
bool decoderUsesThreads(const jbc_decoder* decoder);
