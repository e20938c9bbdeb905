/*
 * Numbers every event with one rising step counter. A far candidate that came before settling has
 * its hold counted from the settling step; later ones count from their own step.
 */
#include "platform/rtc/far_address_hold.h"

namespace ryn::rtc {

std::optional<FarAddressHold::Step> FarAddressHold::farCame(Candidate candidate)
{
    held_.append(Held{std::move(candidate), ++last_});
    if (!settled_)
        return std::nullopt;
    return last_;
}

std::optional<FarAddressHold::Step> FarAddressHold::ownSettled()
{
    if (settled_)
        return std::nullopt;
    settled_ = ++last_;
    return settled_;
}

QList<FarAddressHold::Candidate> FarAddressHold::takeHeldSince(Step step)
{
    QList<Candidate> due;
    // For example, a candidate comes at step 1 and settling happens at step 2: asking at 1 returns
    // nothing, and asking at 2 hands the candidate out.
    if (!settled_ || *settled_ > step)
        return due;
    for (auto held = held_.begin(); held != held_.end();) {
        if (held->came > step) {
            ++held;
            continue;
        }
        due.append(held->candidate);
        held = held_.erase(held);
    }
    return due;
}

} // namespace ryn::rtc
