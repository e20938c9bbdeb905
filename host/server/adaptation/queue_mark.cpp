/*
 * Keeps a rate mark taken when a standing queue is found, turns it into a cut, and lets the
 * allowed rate grow back after a hold. note() sets the mark and returns the cut. allowance()
 * derives the ceiling from the mark, the time since it was set and the hold. The hold doubles, up
 * to a limit, when a queue returns after it, and resets after a long quiet spell.
 */
#include "host/server/adaptation/queue_mark.h"

#include "base/whole_part.h"

#include <algorithm>
#include <cmath>

namespace ryn {

QueueMark::QueueMark(Times times)
    : times_(times)
    , hold_(times.holdSeconds)
{
}

std::optional<QueueMark::Cut> QueueMark::note(double now, std::optional<double> standingQueueingMs,
                                               double clearBandMs, std::optional<qint64> deliveredBitsPerSecond)
{
    // Queueing at or below the clear band, or no delivered rate, is not a standing queue. The hold
    // resets only once the mark is older than restAfterHolds longest holds.
    const bool standing = standingQueueingMs && *standingQueueingMs > clearBandMs;
    if (!standing || !deliveredBitsPerSecond) {
        queueStanding_ = false;
        if (mark_ && now - markedAt_ > restAfterHolds * times_.longestHoldSeconds)
            hold_ = times_.holdSeconds;
        return std::nullopt;
    }
    // A queue that comes once the hold is over was found by the allowance's growth.
    if (!queueStanding_ && mark_ && now - markedAt_ >= hold_)
        hold_ = std::min(hold_ * 2, times_.longestHoldSeconds);
    queueStanding_ = true;
    mark_ = *deliveredBitsPerSecond;
    markedAt_ = now;
    // The share starts at margin and drops by the queue's delay in seconds divided by
    // drainSeconds. It is floored at leastShare.
    const double share = std::max(margin - *standingQueueingMs / 1000 / drainSeconds, leastShare);
    return Cut {qRound64(double(*mark_) * share),
                QStringLiteral("xếp hàng %1 ms, đường chở %2 kbps")
                    .arg(wholePart(*standingQueueingMs))
                    .arg(*mark_ / 1000)};
}

std::optional<qint64> QueueMark::allowance(double now) const
{
    if (!mark_)
        return std::nullopt;
    // Growth starts only after the hold. From margin times the mark, the allowance multiplies by
    // growth for every growthSeconds that pass.
    const double growing = std::max(now - markedAt_ - hold_, 0.0);
    const double allowed = double(*mark_) * margin * std::pow(growth, growing / times_.growthSeconds);
    // Past any rate a link carries, growing on only loses precision.
    return allowed < largestAllowance ? qRound64(allowed) : largestAllowance;
}

void QueueMark::forgetBelow(double now, qint64 least)
{
    // An allowance below `least` clears the mark, leaving no allowance until the next standing
    // queue sets one.
    if (const std::optional<qint64> allowed = allowance(now); allowed && *allowed < least)
        restart();
}

void QueueMark::restart()
{
    mark_.reset();
    markedAt_ = 0;
    hold_ = times_.holdSeconds;
    queueStanding_ = false;
}

} // namespace ryn
