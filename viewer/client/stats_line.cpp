/*
 * Frames are counted under a lock from the receive queue and bytes atomically, then turned into
 * the four figures on the main thread, recounted at most every refreshSeconds and otherwise retold
 * only when the picture size changes.
 */
#include "viewer/client/stats_line.h"

namespace ryn {

void StatsLine::countFrame(double capturedAt, double captureFps, double now)
{
    QMutexLocker lock(&framesLock_);
    frames_.count(capturedAt, captureFps, now);
}

std::optional<QList<UserText>> StatsLine::refresh(double now, QSizeF pictureSize, double rttMs)
{
    const double elapsed = now - lastReport_;
    if (elapsed >= refreshSeconds) {
        QMutexLocker lock(&framesLock_);
        // exchange(0) reads and clears the byte count in one step; 2 MiB over 2.0 s gives 2097152
        // / 1024 / 2 = 1024 KB/s.
        told_ = Told {frames_.read(now), double(bytes_.exchange(0)) / 1024 / elapsed, {}};
        lastReport_ = now;
    } else if (!told_ || told_->pictureSize == pictureSize) {
        return std::nullopt;
    }
    told_->pictureSize = pictureSize;
    const auto number = [](const char* format, double value) { return QString::asprintf(format, value); };
    return QList<UserText>{
        UserText(QStringLiteral("screen.stats.size"),
                 QStringList{number("%.0f", pictureSize.width()), number("%.0f", pictureSize.height())}),
        UserText(QStringLiteral("screen.stats.fps"), QStringList{number("%.1f", told_->fps)}),
        UserText(QStringLiteral("screen.stats.rate"), QStringList{number("%.0f", told_->kilobytesPerSecond)}),
        UserText(QStringLiteral("screen.stats.latency"), QStringList{number("%.0f", rttMs)}),
    };
}

void StatsLine::restart(double now)
{
    {
        QMutexLocker lock(&framesLock_);
        frames_.restart(now);
    }
    bytes_ = 0;
    lastReport_ = now;
    told_.reset();
}

} // namespace ryn
