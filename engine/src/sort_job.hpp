#pragma once
// The sort job on a given number of processors.

#include <dravik/engine/sort.hpp>

namespace dravik::detail {

// run_sort() as on a machine with `processors` processors: tests split the work more finely
// than the machine they run on would.
SortResult run_sort_as_if(const SortRequest& request, unsigned processors, const EngineHooks& hooks = {});

}  // namespace dravik::detail
