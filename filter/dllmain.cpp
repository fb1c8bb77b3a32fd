#include "filter/filter.h"

// The module keeps no state of its own: nothing to set up or tear down.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Called by the Windows loader (through the C runtime's DLL start-up) for every reason.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
int32_t DllMain(void*, uint32_t, void*) { return 1; }
#endif
