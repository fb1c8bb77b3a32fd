// The save sequence behind fltSave, with the coding parameters as an argument so
// that tests can run the very same sequence with other settings.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "encoder/encoder_setup.h"

// The encoder's parameters from the request: the bitmap's size and depth, the layers
// and the requested size, which is clamped to the bitmap in the request itself.
// FLT_SUCCESS, or FLT_ERR_INVALID when the bitmap, or the requested size that
// layers need, is missing.
int32_t encoderParametersOf(SaveRequest* request, EncoderParameters* parameters);

// setupEncoder with the request's parameters (FLT_ERR_INVALID for a null request).
int32_t setupEncoderFor(EncoderState* state, SaveRequest* request, const EncoderSettings* settings = nullptr);

// fltSave with the given coding parameters (null: the defaults fltSave uses).
int32_t saveBitmap(SaveRequest* request, const EncoderSettings* settings);
