#include "filter/filter.h"

// Placeholder until this entry point lands.
int32_t fltInfo(InfoRequest*) { return FLT_ERR_UNSUPPORTED; }
