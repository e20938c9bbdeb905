#include "base/time_slices.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace ryn {

namespace {

// The kernel's first version of its scheduling attributes; the C library has no wrapper for
// sched_setattr.
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for the fair policies: the slice asked for
    std::uint64_t deadline;
    std::uint64_t period;
};

// What the kernel grants at the least.
constexpr std::chrono::nanoseconds shortestSlice = std::chrono::microseconds(100);

} // namespace

void askForShortTimeSlices()
{
    // The same call sets the policy and the nice value: both stay as they are, since a thread
    // may not be allowed to raise itself. Real-time and idle threads are left alone.
    const int policy = sched_getscheduler(0);
    if (policy != SCHED_OTHER && policy != SCHED_BATCH)
        return;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0)
        return;
    SchedulingAttributes attributes {};
    attributes.size = sizeof attributes;
    attributes.policy = std::uint32_t(policy);
    attributes.nice = nice;
    attributes.runtime = std::uint64_t(shortestSlice.count());
    // A refusal leaves the usual slices, which only cost latency.
    syscall(SYS_sched_setattr, 0, &attributes, 0);
}

} // namespace ryn
