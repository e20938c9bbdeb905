#pragma once

#include "viewer/client/video_receiver.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace ryn::bench {

// One frame as it reached the viewer: the host's capture time and the arrival, media time in
// seconds (host and viewer share the machine's monotonic clock).
struct FrameArrival {
    // The frame's time stamp, in microseconds.
    qint64 pts = 0;
    double capturedAt = 0;
    double arrivedAt = 0;
};

// Stands between the stream client and its video player and notes what passes: the bytes of the
// host's pictures, and when each frame the player took was captured and arrived. Everything goes
// on to the player unchanged; with a reported jitter, the client is told that jitter with every
// frame instead of the one the player measured, and reports it to the host as a viewer on a real
// network would, while the player plays as it measured.
class VideoTap : public VideoReceiver {
public:
    explicit VideoTap(std::shared_ptr<VideoReceiver> next, std::optional<double> reportedJitterMs = std::nullopt)
        : next_(std::move(next))
        , reportedJitterMs_(reportedJitterMs)
    {
    }

    // The client's receive queue.
    void parameters(const QByteArray& payload) override;
    std::optional<Arrival> frame(const QByteArray& payload) override;
    void reset() override { next_->reset(); }
    // Main thread.
    void refresh() override { next_->refresh(); }

    // Any thread.
    qint64 bytes() const { return bytes_.load(); }
    std::vector<FrameArrival> arrivals() const;

private:
    const std::shared_ptr<VideoReceiver> next_;
    const std::optional<double> reportedJitterMs_;
    std::atomic<qint64> bytes_ = 0;
    mutable QMutex lock_;
    std::vector<FrameArrival> arrivals_;
};

} // namespace ryn::bench
