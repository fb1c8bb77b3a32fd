// The module's entry points: C linkage, the platform's default calling convention.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

#define FLT_EXPORT extern "C" __attribute__((visibility("default")))

FLT_EXPORT int32_t DllMain(void* module, uint32_t reason, void* reserved);  // ordinal 1
FLT_EXPORT int32_t fltInfo(InfoRequest* request);                          // ordinal 100
FLT_EXPORT int32_t fltLoad(LoadRequest* request);                          // ordinal 101
FLT_EXPORT int32_t fltSave(SaveRequest* request);                          // ordinal 102
FLT_EXPORT int32_t fltEnumDimensions(EnumRequest* request);                // ordinal 103
