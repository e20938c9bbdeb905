/*
 * Asks for the soft open-file limit to be lifted to the hard limit and returns whichever limit
 * holds afterwards, or 0 when it cannot be read.
 */
#include "tools/pairing-server/open_file_limit.h"

namespace ryn::pairing_server {

rlim_t raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlimit raised{limit.rlim_max, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return raised.rlim_cur;
    }
    return limit.rlim_cur;
}

} // namespace ryn::pairing_server
