#include "filter/filter.h"

// The module keeps no state of its own: nothing to set up or tear down.
int32_t DllMain(void*, uint32_t, void*) { return 1; }
