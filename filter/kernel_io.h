// The codec's memory and output store over the kernel's services: what makes the
// codec core the module's.
#pragma once

#include <cstdint>

#include "arith/output_file.h"

// Creates the file through the kernel and gives it its buffer: FLT_SUCCESS,
// FLT_ERR_CREATE, or FLT_ERR_NOMEM (the file is open then and closeOutput closes it).
int32_t openOutput(OutputFile* file, const char* name, int32_t flags, int32_t mode);
