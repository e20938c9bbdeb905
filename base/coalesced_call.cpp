/*
 * Queues at most one zero-delay run per event-loop turn, cancelled if the call is destroyed first.
 */
#include "base/coalesced_call.h"

#include <QTimer>

#include <utility>

namespace ryn {

void CoalescedCall::request()
{
    if (std::exchange(pending_, true))
        return;
    QTimer::singleShot(0, &context_, [this] {
        // Cleared before the work runs, so a request made inside the work queues another run.
        pending_ = false;
        work_();
    });
}

} // namespace ryn
