// The module's entry points: C linkage, the platform's default calling convention
// (__cdecl on 32-bit Windows), exported by name and ordinal.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

#ifdef _WIN32
// Exported through jbigfilter.def, which gives the ordinals.
#define FLT_EXPORT extern "C"
// DllMain has the Windows loader's signature there: BOOL WINAPI DllMain(HINSTANCE,
// DWORD, LPVOID), defined in dllmain.cpp with the system's own types; ordinal 1.
#else
#define FLT_EXPORT extern "C" __attribute__((visibility("default")))
FLT_EXPORT int32_t DllMain(void* module, uint32_t reason, void* reserved);  // ordinal 1
#endif
FLT_EXPORT int32_t fltInfo(InfoRequest* request);                          // ordinal 100
FLT_EXPORT int32_t fltLoad(LoadRequest* request);                          // ordinal 101
FLT_EXPORT int32_t fltSave(SaveRequest* request);                          // ordinal 102
FLT_EXPORT int32_t fltEnumDimensions(EnumRequest* request);                // ordinal 103
