#include "viewer/client/video_playback.h"

#include "base/media_time.h"
#include "viewer/client/video_display_layer.h"

#include <QCoreApplication>
#include <QMutex>

#include <chrono>
#include <cmath>

namespace ryn {

struct VideoPlayback::Shared {
    explicit Shared(std::function<void()> shown) : onShown(std::move(shown)) {}

    const std::function<void()> onShown;
    // The receive queue schedules; the main thread refreshes.
    mutable QMutex lock;
    PlaybackSchedule schedule;
    // Main thread only.
    std::weak_ptr<VideoDisplayLayer> layer;

    bool isCurrent(int generation) const
    {
        QMutexLocker locker(&lock);
        return schedule.isCurrent(generation);
    }

    void display(const VideoSample& sample)
    {
        const auto target = layer.lock();
        if (!target)
            return;
        if (target->status() == VideoDisplayLayer::Status::failed)
            target->flush();
        target->enqueue(sample);
        if (onShown)
            onShown();
    }
};

namespace {

void onMainThread(std::function<void()> task)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

std::chrono::milliseconds waitUntil(double playAt, double now)
{
    return std::chrono::milliseconds(std::lround(std::max(playAt - now, 0.0) * 1000));
}

} // namespace

VideoPlayback::VideoPlayback(const SerialQueue& queue, std::function<void()> onShown)
    : queue_(queue)
    , shared_(std::make_shared<Shared>(std::move(onShown)))
{
}

VideoPlayback::~VideoPlayback() = default;

void VideoPlayback::setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer) { shared_->layer = std::move(layer); }

void VideoPlayback::schedulePlayback(double source, VideoSample sample, BoDemJitter::CheDo mode, double jitterMs)
{
    const double now = mediaTime();
    PlaybackSchedule::Slot slot;
    {
        QMutexLocker locker(&shared_->lock);
        slot = shared_->schedule.next(source, now, mode, jitterMs);
    }
    std::weak_ptr<Shared> weak = shared_;
    queue_.asyncAfter(waitUntil(slot.playAt, now), [weak, generation = slot.generation, sample = std::move(sample)] {
        const auto shared = weak.lock();
        if (!shared || !shared->isCurrent(generation))
            return;
        onMainThread([weak, sample] {
            if (const auto owner = weak.lock())
                owner->display(sample);
        });
    });
}

void VideoPlayback::refresh()
{
    {
        QMutexLocker locker(&shared_->lock);
        shared_->schedule.refresh();
    }
    // Behind every sample already handed to the main thread, so none of them outlives the flush.
    onMainThread([weak = std::weak_ptr<Shared>(shared_)] {
        if (const auto shared = weak.lock())
            if (const auto layer = shared->layer.lock())
                layer->flush();
    });
}

PlaybackSchedule VideoPlayback::schedule() const
{
    QMutexLocker locker(&shared_->lock);
    return shared_->schedule;
}

} // namespace ryn
