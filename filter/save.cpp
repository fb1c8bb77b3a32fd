#include "filter/filter.h"

// Placeholder until this entry point lands.
int32_t fltSave(SaveRequest*) { return FLT_ERR_UNSUPPORTED; }
