#include "filter/filter.h"

// Placeholder until this entry point lands.
int32_t fltLoad(LoadRequest*) { return FLT_ERR_UNSUPPORTED; }
