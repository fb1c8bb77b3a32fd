// The commands' codec over the C library (lib/jbigcodec.h): the tool's own path,
// native wherever it is built. The toolkit's palette segment is skipped: one bit per
// pixel is 1 = black, more bits are gray values.
#pragma once

#include <memory>

#include "host/codec/jbig_codec.h"

std::unique_ptr<JbigCodec> makeLibraryCodec();
