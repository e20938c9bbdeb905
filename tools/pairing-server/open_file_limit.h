#pragma once

#include <sys/resource.h>

namespace ryn::pairing_server {

// Raises this process's limit of open files to the most it may have (its hard limit): every
// connection the server holds takes one. The limit now in force.
rlim_t raiseOpenFileLimit();

} // namespace ryn::pairing_server
