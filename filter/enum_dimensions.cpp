#include "filter/filter.h"

// Placeholder until this entry point lands.
int32_t fltEnumDimensions(EnumRequest*) { return FLT_ERR_UNSUPPORTED; }
