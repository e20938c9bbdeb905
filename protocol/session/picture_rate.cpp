#include "protocol/session/picture_rate.h"

#include <algorithm>

namespace ryn {

namespace {

// A reading made moments after the last one still counts as this long, so that its figure stays
// sane.
constexpr double shortestReading = 0.05;
// A picture this much older than the newest counted comes from a clock that began again; a picture
// held up on a path is never that late.
constexpr double clockRestartSeconds = 10;
// Pictures that have not come for this long have stopped, for the while since the last one was due.
constexpr double stoppedAfter = 0.5;

double intervalOf(double captureFps)
{
    return captureFps > 0 ? 1 / captureFps : 0;
}

} // namespace

void PictureRate::count(double capturedAt, double captureFps, double now)
{
    std::optional<double> gap;
    if (newest_) {
        gap = capturedAt - *newest_;
        if (*gap <= 0 && -*gap < clockRestartSeconds)
            return;
        if (*gap <= 0)
            gap.reset();
    }
    newest_ = capturedAt;
    newestCameAt_ = now;
    ++pictures_;
    if (!first_)
        first_ = First{capturedAt, gap, intervalOf(captureFps)};
    else
        othersStandFor_ += std::max(gap.value_or(0), intervalOf(captureFps));
}

double PictureRate::read(double now)
{
    const double length = std::max(now - readAt_, shortestReading);
    readAt_ = now;
    if (!first_)
        return 0;
    const double since = now - newestCameAt_;
    const double stopped = since > stoppedAfter ? since - first_->interval : 0;
    const double left = std::max(length - (*newest_ - first_->capturedAt) - stopped, first_->interval);
    const double firstStandsFor = std::clamp(first_->gap.value_or(left), first_->interval, left);
    const double rate = double(pictures_) / (firstStandsFor + othersStandFor_ + stopped);
    first_.reset();
    pictures_ = 0;
    othersStandFor_ = 0;
    return rate;
}

void PictureRate::restart(double now)
{
    *this = PictureRate(now);
}

} // namespace ryn
