// The encoder that takes rows as they come (the library's): a single layer is coded
// stripe by stripe as its rows arrive and goes out at once, so the height may be
// unknown until the end (the header says so and a NEWLEN closes the stream); several
// layers are kept whole and coded at the end, lowest layer first, straight out.
// The stripe coders are the module's; only the driving differs from encodeImage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/result_codes.h"
#include "encoder/encoder_state.h"

// Where the bytes go: 0 when taken, anything else stops the encoder (FLT_ERR_WRITE).
struct PushOutput {
    int32_t (*write)(void* context, const void* bytes, size_t count);
    void* context;
};

struct PushSettings {
    uint8_t options;  // the header's Options byte (VLENGTH is added for an unknown height)
    uint8_t MX;       // 0..MAX_AT_OFFSET_FORMAT
    uint8_t order;    // the header's Order byte
    uint32_t L0;      // rows per lowest-layer stripe; 0: the module's rule (128 for an unknown height)
    uint32_t layers;  // 1..MAX_LAYERS
};

struct PushEncoder {
    EncoderState state;   // the stripe coders' record (its stripeCount unused here)
    PushOutput out;
    bool unknownHeight;
    uint32_t height;      // as started (UNKNOWN_HEIGHT: not known)
    uint32_t rowsIn;      // rows pushed
    uint32_t stripe;      // single layer: the next stripe to code
    uint32_t stripeFill;  // single layer: rows of it in the buffers
    uint32_t rowBytes;    // one full-size plane row
    uint8_t** planes;     // per plane: single layer, the two rows above then the stripe;
                          // several layers, the whole full-size plane
    uint64_t planeRows;   // rows each plane buffer holds
    bool finished;
};

// Checks the sizes and settings (FLT_ERR_INVALID, nothing allocated or written),
// takes the memory and, for a single layer, writes the header and `extra` (marker
// segments that follow it). FLT_SUCCESS, FLT_ERR_INVALID, FLT_ERR_NOMEM, FLT_ERR_WRITE.
// The encoder must be released with freePushEncoder whatever the result.
int32_t startPushEncoder(PushEncoder* encoder, uint32_t width, uint32_t height, uint32_t P,
                         const PushSettings& settings, const CodecMemory& memory, PushOutput out,
                         const uint8_t* extra, size_t extraSize);

// The next row: packed P-bit pixels, 1 = black, bytesPerRow(width) * P bytes.
// FLT_SUCCESS, FLT_ERR_INVALID (more rows than the height), FLT_ERR_NOMEM, FLT_ERR_WRITE.
int32_t pushEncoderRow(PushEncoder* encoder, const uint8_t* packed);

// Codes what is left and ends the stream (several layers: the header, `extra` and every
// layer). FLT_SUCCESS, FLT_ERR_INVALID (rows missing), FLT_ERR_NOMEM, FLT_ERR_WRITE.
int32_t finishPushEncoder(PushEncoder* encoder, const uint8_t* extra, size_t extraSize);

void freePushEncoder(PushEncoder* encoder);
