#include "bench/session/video_tap.h"

#include "base/big_endian.h"
#include "base/media_time.h"

namespace ryn::bench {

void VideoTap::parameters(const QByteArray& payload)
{
    bytes_ += payload.size();
    next_->parameters(payload);
}

void VideoTap::frame(const QByteArray& payload)
{
    const double now = mediaTime();
    bytes_ += payload.size();
    // The payload opens with the capture time in microseconds; the player checks the rest.
    if (const auto captured = BigEndianReader(payload).u64()) {
        QMutexLocker lock(&lock_);
        arrivals_.push_back({double(*captured) / 1e6, now});
    }
    next_->frame(payload);
}

std::vector<FrameArrival> VideoTap::arrivals() const
{
    QMutexLocker lock(&lock_);
    return arrivals_;
}

} // namespace ryn::bench
