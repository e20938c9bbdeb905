/*
 * Keeps the budget as a count left and the time the next one comes back; every call first refills
 * from `now`.
 */
#include "host/server/proof_budget.h"

#include <algorithm>

namespace ryn {

void ProofBudget::refill(Clock::time_point now)
{
    // Catches up one per `every` passed, never above the burst; e.g. burst 12, every 5 s, all
    // spent at t: at t+12 s two are back and the next is due at t+15 s.
    while (left_ < burst_ && now >= nextBack_) {
        ++left_;
        nextBack_ += every_;
    }
}

bool ProofBudget::lasts(Clock::time_point now)
{
    refill(now);
    return left_ > 0;
}

void ProofBudget::spend(Clock::time_point now)
{
    refill(now);
    // From full, `nextBack_` is stale, so the clock restarts at `now`.
    if (left_ == burst_)
        nextBack_ = now + every_;
    left_ = std::max(left_ - 1, 0);
}

std::chrono::milliseconds ProofBudget::untilNext(Clock::time_point now)
{
    if (lasts(now))
        return std::chrono::milliseconds(0);
    // Rounded up to whole milliseconds, so waiting that long always reaches `nextBack_`.
    return std::chrono::ceil<std::chrono::milliseconds>(nextBack_ - now);
}

bool ProofBudget::isFull(Clock::time_point now)
{
    refill(now);
    return left_ == burst_;
}

} // namespace ryn
