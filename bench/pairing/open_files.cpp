#include "bench/pairing/open_files.h"

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace ryn::bench {

namespace {

// The calls' and the relay's sockets, listeners, logs, the loop's own descriptors, libraries.
constexpr long beside = 512;

} // namespace

long OpenFiles::raise()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<long>::max() : long(limit.rlim_cur);
}

int OpenFiles::hostsThatFit(int wanted, long limit)
{
    return int(std::clamp<long>(limit - beside, 0, wanted));
}

} // namespace ryn::bench
