// The reduction table, entry by entry from the filter, at compile time.
#include "tables/resolution_reduction_table.h"

#include "tables/reduction_rule.h"

constinit const ReductionTable ResolutionReductionTable = buildReductionTable();
