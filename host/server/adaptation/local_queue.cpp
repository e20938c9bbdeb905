#include "host/server/adaptation/local_queue.h"

#include <algorithm>

namespace ryn {

std::optional<LocalQueue::Standing> LocalQueue::note(double now, qint64 waitingBytes, qint64 carriedBytes)
{
    // A count that falls belongs to writes from before a reset: what came before tells nothing.
    if (!readings_.empty() && carriedBytes < readings_.back().carried)
        readings_.clear();
    readings_.push_back({now, waitingBytes, carriedBytes});
    // The oldest kept is the newest at least the longer window old.
    while (readings_.size() > 2 && now - readings_[1].at >= carriedWindowSeconds)
        readings_.pop_front();
    // The queue's window starts at the newest reading at least the standing time old.
    auto first = readings_.end() - 1;
    while (first != readings_.begin() && now - first->at < standingSeconds)
        --first;
    const double seconds = now - first->at;
    if (seconds < standingSeconds)
        return std::nullopt;
    const auto empty = [](const Reading& reading) { return reading.waiting < BitrateRules::emptyQueueBytes; };
    if (std::any_of(first, readings_.end(), empty))
        return std::nullopt;
    const qint64 carried = carriedBytes - first->carried;
    // A path that carried nothing at all has no rate to cut to; the viewer's silence ends it.
    if (carried <= 0)
        return std::nullopt;
    const double bitsPerSecond = double(carried) * 8 / seconds;
    return Standing {double(waitingBytes) * 8 / bitsPerSecond * 1000, qRound64(bitsPerSecond)};
}

std::optional<qint64> LocalQueue::carriedBitsPerSecond() const
{
    if (readings_.empty())
        return std::nullopt;
    const double seconds = readings_.back().at - readings_.front().at;
    if (seconds < standingSeconds)
        return std::nullopt;
    return qRound64(double(readings_.back().carried - readings_.front().carried) * 8 / seconds);
}

void LocalQueue::restart()
{
    readings_.clear();
}

} // namespace ryn
