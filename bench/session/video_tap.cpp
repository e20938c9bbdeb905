/*
 * Counts the bytes of every payload. Under lock_, it records each frame the next receiver returns,
 * with its pts in microseconds and in seconds, and the time it was taken.
 */
#include "bench/session/video_tap.h"

#include "base/media_time.h"

namespace ryn::bench {

void VideoTap::parameters(const QByteArray& payload)
{
    bytes_ += payload.size();
    next_->parameters(payload);
}

std::optional<VideoReceiver::Arrival> VideoTap::frame(const QByteArray& payload)
{
    // The time is read before handing on, so the arrival excludes the player's own work.
    const double now = mediaTime();
    bytes_ += payload.size();
    std::optional<Arrival> arrival = next_->frame(payload);
    if (arrival && reportedJitterMs_)
        arrival->jitterMs = *reportedJitterMs_;
    if (arrival) {
        QMutexLocker lock(&lock_);
        arrivals_.push_back({qint64(arrival->pts), double(arrival->pts) / 1e6, now});
    }
    return arrival;
}

std::vector<FrameArrival> VideoTap::arrivals() const
{
    QMutexLocker lock(&lock_);
    return arrivals_;
}

} // namespace ryn::bench
