// The save sequence behind fltSave, with the coding parameters as an argument so
// that tests can run the very same sequence with other settings.
#pragma once

#include <cstdint>

#include "encoder/encoder_state.h"
#include "abi/host_records.h"

// fltSave with the given coding parameters (null: the defaults fltSave uses).
int32_t saveBitmap(SaveRequest* request, const EncoderSettings* settings);
