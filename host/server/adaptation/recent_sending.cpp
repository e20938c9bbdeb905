#include "host/server/adaptation/recent_sending.h"

#include "base/whole_part.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// Far beyond any ratio of a ceiling to a rate: growing on would only lose precision.
constexpr double largestHeadroom = 1e6;

} // namespace

RecentSending::RecentSending(double windowSeconds, double growthSeconds)
    : windowSeconds_(windowSeconds)
    , growthSeconds_(growthSeconds)
{
}

void RecentSending::note(double now, qint64 bytesSoFar, bool queueSeen)
{
    if (queueSeen)
        headroom_ = baseHeadroom;
    else if (!readings_.empty() && now > readings_.back().at)
        headroom_ = std::min(headroom_ * std::pow(headroomGrowth, (now - readings_.back().at) / growthSeconds_),
                             largestHeadroom);
    readings_.push_back({now, bytesSoFar});
    // The oldest reading kept is the one at the window's start.
    while (readings_.size() > 2 && now - readings_[1].at >= windowSeconds_)
        readings_.pop_front();
}

std::optional<qint64> RecentSending::bitsPerSecond() const
{
    if (readings_.size() < 2)
        return std::nullopt;
    const double seconds = readings_.back().at - readings_.front().at;
    if (!(seconds > 0))
        return std::nullopt;
    return wholePart(double(readings_.back().bytes - readings_.front().bytes) * 8 / seconds);
}

void RecentSending::restart()
{
    readings_.clear();
    headroom_ = baseHeadroom;
}

} // namespace ryn
