/*
 * Holds what decides whether a captured picture may be left out: dirtyFraction measures how much
 * of it changed, recordDirtyFraction keeps a short history and the time of the last real change,
 * and isStatic weighs the last input stamp, that fraction and untilIdleFrame together.
 */
#include "host/capture/screen_activity.h"

#include <algorithm>

namespace ryn {

double ScreenActivity::dirtyFraction(const FrameInfo& info, const Picture& picture)
{
    // A frame without dirty rectangles counts as fully changed, so it can never pass for static.
    if (!info.dirtyRects)
        return 1.0;
    const double area = double(picture.width) * double(picture.height);
    if (area < 1)
        return 1.0;
    double changed = 0;
    // Areas are summed without removing overlaps, e.g. two overlapping 10x10 rectangles on a 10x10
    // picture give 200 / 100 = 2.0.
    for (const QRect& rect : *info.dirtyRects)
        changed += double(rect.width()) * double(rect.height());
    return changed / area;
}

void ScreenActivity::stampInteraction(double now)
{
    QMutexLocker lock(&thaoTacLock_);
    lanThaoTacGanNhat_ = now;
}

void ScreenActivity::recordDirtyFraction(double fraction, double now)
{
    QMutexLocker lock(&vungDoiLock_);
    vungDoiGanNhat_.append({fraction, now});
    if (vungDoiGanNhat_.size() > dirtyHistoryLimit)
        vungDoiGanNhat_.removeFirst();
    // Only a fraction at or above staticThreshold moves lastChangeAt_, so a run of tiny changes
    // still counts as a still screen for stillFor.
    if (fraction >= staticThreshold)
        lastChangeAt_ = now;
}

bool ScreenActivity::stillFor(double seconds, double now) const
{
    QMutexLocker lock(&vungDoiLock_);
    return now - lastChangeAt_ >= seconds;
}

QList<double> ScreenActivity::vungDoiGanNhat(double now) const
{
    QMutexLocker lock(&vungDoiLock_);
    QList<double> recent;
    for (const Dirty& dirty : vungDoiGanNhat_)
        if (now - dirty.at <= dirtyHistorySeconds)
            recent.append(dirty.fraction);
    if (recent.isEmpty() && !vungDoiGanNhat_.isEmpty())
        recent.append(0.0);
    return recent;
}

bool ScreenActivity::isStatic(double fraction, double now, qint64 idleFps) const
{
    {
        QMutexLocker lock(&thaoTacLock_);
        if (now - lanThaoTacGanNhat_ <= inputQuietSeconds)
            return false;
    }
    return fraction < staticThreshold && untilIdleFrame(now, idleFps) > 0;
}

double ScreenActivity::untilIdleFrame(double now, qint64 idleFps) const
{
    // idleFps is raised to at least 1. E.g. last encode at 10.0 s, idleFps 2, now 10.3 gives 10.0
    // + 0.5 - 10.3 = 0.2 s left; zero or less means an idle frame is due.
    return lanMaHoaGanNhat_ + 1.0 / double(std::max<qint64>(idleFps, 1)) - now;
}

} // namespace ryn
