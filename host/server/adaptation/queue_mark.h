#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ryn {

struct QueueMarkTimes {
    // After a queue the rate stays within the margin below what the path delivered then for this
    // long, twice as long after each queue that a rise past it found, up to the longest; then the
    // allowance grows by a quarter every `growthSeconds` while no queue is seen.
    double holdSeconds = 30.0;
    double longestHoldSeconds = 160.0;
    double growthSeconds = 10.0;
};

// What the path was found to carry when a queue last stood on it, and how far the rate may rise
// toward it. A path that delivers less than is sent keeps the rest in a queue the viewer's round
// trips show; the rate then comes down to what the viewer's acknowledgements say arrived (less a
// margin, and less what drains the queue in two seconds), once, instead of a step down at every
// tick for as long as the slow median of the round trips still tells of the queue. Rises then stop
// at the margin below that rate. Whether the path has widened shows only by trying: once the
// hold is over the allowance grows slowly; a queue that growth finds sets the mark again and holds
// twice as long, so that a link held at its limit is tried rarely, while one that has widened is
// found again within a minute or two. After long enough without a queue the hold starts afresh. Times are seconds on one clock; used on the server queue.
class QueueMark {
public:
    using Times = QueueMarkTimes;

    // The share of the delivered rate the rate stays within (a second's frames come to a fifth
    // more or less than the rate, and what arrived is measured over a few reports), and what a
    // queue of a second takes off it besides (draining it in two); a cut never goes below half the
    // delivered rate, since frames skipped while the queue is long drain it too.
    static constexpr double margin = 0.8;
    static constexpr double drainSeconds = 2.0;
    static constexpr double leastShare = 0.5;
    static constexpr double growth = 1.25;
    static constexpr qint64 largestAllowance = qint64(1) << 50;
    // Without a queue for this many of the longest holds, the path counts as tried afresh.
    static constexpr double restAfterHolds = 2;

    struct Cut {
        qint64 linkBitsPerSecond = 0;
        QString why;
    };

    explicit QueueMark(Times times = {});

    // One tick's view of the path: whether a queue stands on it and what it delivered. A standing
    // queue with a delivered rate marks the path, and tells the rate it cuts to.
    std::optional<Cut> note(double now, std::optional<double> standingQueueingMs, double clearBandMs,
                            std::optional<qint64> deliveredBitsPerSecond);
    // The highest a rise may take the rate now; nothing before a queue was marked.
    std::optional<qint64> allowance(double now) const;
    // A mark whose allowance is below `least` (the rate's floor) is forgotten, once the path has
    // been clean since: the rate is held below the floor only while the path shows why.
    void forgetBelow(double now, qint64 least);
    double holdSeconds() const { return hold_; }
    // A new guest: nothing of the previous guest's path counts.
    void restart();

private:
    const Times times_;
    std::optional<qint64> mark_;
    double markedAt_ = 0;
    double hold_;
    bool queueStanding_ = false;
};

} // namespace ryn
