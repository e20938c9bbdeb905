/*
 * Records wrong passcodes per peer, setting a doubling lock-out from the fifth, and counts all
 * peers' wrong codes in a sliding window for the alarm and answer delay; lookups prune expired
 * records first.
 */
#include "host/server/guessing_guard.h"

#include <algorithm>

namespace ryn {

namespace {

qint64 seconds(std::chrono::seconds value)
{
    return value.count();
}

} // namespace

std::optional<QDateTime> GuessingGuard::lockedUntil(const QString& peer, const QDateTime& now)
{
    const QDateTime forgetBefore = now.addSecs(-seconds(timing_.forgetAfter));
    for (auto it = failures_.begin(); it != failures_.end();)
        it = it->until > forgetBefore ? std::next(it) : failures_.erase(it);
    const auto it = failures_.constFind(peer);
    if (it == failures_.cend() || it->count < lockAfter || it->until <= now)
        return std::nullopt;
    return it->until;
}

void GuessingGuard::forgetOld(const QDateTime& now)
{
    const QDateTime windowStart = now.addSecs(-seconds(timing_.window));
    recentFailures_.erase(std::remove_if(recentFailures_.begin(), recentFailures_.end(),
                                         [&windowStart](const QDateTime& time) { return time <= windowStart; }),
                          recentFailures_.end());
}

GuessingGuard::WrongCode GuessingGuard::recordWrongCode(const QString& peer, const QDateTime& now)
{
    WrongCode result;
    result.count = failures_.value(peer).count + 1;
    qint64 lock = 0;
    if (result.count >= lockAfter) {
        // With defaults, counts 5, 6 and 7 lock 60, 120 and 240 s; from count 11 the 3840 s shift
        // is capped at 3600 s.
        const int doublings = std::min(result.count - lockAfter, 16);
        lock = std::min(seconds(timing_.lockBase) << doublings, seconds(timing_.lockLimit));
    }
    failures_.insert(peer, {result.count, now.addSecs(lock)});
    networks_.recordWrongCode(peer, now);
    recentFailures_.append(now);
    forgetOld(now);
    result.recent = int(recentFailures_.size());
    // A peer's fifth wrong code raises the alarm by itself; notify still fires at most once per
    // alarmSpacing.
    result.alarm = result.recent >= alarmAfter || result.count == lockAfter;
    if (result.alarm && (!lanCanhBaoDoMa_.isValid() || lanCanhBaoDoMa_.secsTo(now) > seconds(timing_.alarmSpacing))) {
        lanCanhBaoDoMa_ = now;
        result.notify = true;
    }
    if (result.recent >= alarmAfter)
        result.delay = timing_.wrongAnswerDelay;
    return result;
}

} // namespace ryn
