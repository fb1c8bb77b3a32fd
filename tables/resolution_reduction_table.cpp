// The reduction table, entry by entry from the filter, at compile time.
#include "tables/resolution_reduction_table.h"

#include "tables/reduction_rule.h"

namespace {

constexpr ReductionTable buildReductionTable() {
    ReductionTable table{};
    for (uint32_t n = 0; n < RESOLUTION_REDUCTION_ENTRIES; ++n) table.entries[n] = reductionValue(n);
    return table;
}

}  // namespace

constinit const ReductionTable ResolutionReductionTable = buildReductionTable();
