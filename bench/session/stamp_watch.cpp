/*
 * Gathers, under one lock, what the decoding thread's pictures show: when each stamp number first
 * appeared, which capture times were shown, and counts of pictures, unreadable ones and the
 * narrowest width, for queries from any thread.
 */
#include "bench/session/stamp_watch.h"

#include "bench/session/frame_stamp.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ryn::bench {

void StampWatch::picture(const DecodedPicture& picture, double decodedAt)
{
    // Read before taking the lock, so queries don't wait on reading the stamp.
    const std::optional<quint16> stamp = FrameStamp::read(picture, screen_);
    QMutexLocker lock(&lock_);
    ++pictures_;
    narrowest_ = narrowest_ == 0 ? picture.width : std::min(narrowest_, picture.width);
    shownPictures_.insert(std::llround(picture.capturedAt * 1e6));
    // try_emplace keeps the first time, and later showings of the same number leave it.
    if (stamp)
        firstShown_.try_emplace(*stamp, decodedAt);
    else
        ++unreadable_;
}

std::optional<double> StampWatch::firstShown(quint16 stamp) const
{
    QMutexLocker lock(&lock_);
    const auto found = firstShown_.find(stamp);
    return found == firstShown_.end() ? std::nullopt : std::optional<double>(found->second);
}

bool StampWatch::showedPicture(qint64 pts) const
{
    QMutexLocker lock(&lock_);
    return shownPictures_.contains(pts);
}

int StampWatch::takeNarrowest()
{
    QMutexLocker lock(&lock_);
    return std::exchange(narrowest_, 0);
}

int StampWatch::pictures() const
{
    QMutexLocker lock(&lock_);
    return pictures_;
}

int StampWatch::unreadable() const
{
    QMutexLocker lock(&lock_);
    return unreadable_;
}

} // namespace ryn::bench
