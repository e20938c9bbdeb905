#pragma once

#include "power/helper/helper_system.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ryn::helper {

// The whole helper: refuses anyone but root and any arguments outside its grammar (exit 64), then
// does what was asked. Returns the exit status.
int runPowerHelper(const std::vector<std::string>& arguments, const HelperSystem& system, uid_t effectiveUser);

} // namespace ryn::helper
