#include "viewer/client/video_playback.h"

#include "base/media_time.h"
#include "viewer/client/video_display_layer.h"

#include <QCoreApplication>
#include <QMutex>

#include <chrono>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

namespace ryn {

struct VideoPlayback::Shared {
    struct Waiting {
        quint64 id = 0;
        VideoSample sample;
    };

    explicit Shared(std::function<void()> shown) : onShown(std::move(shown)) {}

    const std::function<void()> onShown;
    // The receive queue schedules; the main thread refreshes.
    mutable QMutex lock;
    PlaybackSchedule schedule;
    // Samples waiting for their play time, in arrival order (play times never fall within one
    // generation, so the order is also the order they are due in).
    std::deque<Waiting> waiting;
    quint64 nextId = 0;
    // Set on the main thread, used on the receive queue; held while a sample goes in, so that
    // once the layer is replaced nothing here holds the old one.
    QMutex layerLock;
    std::weak_ptr<VideoDisplayLayer> layer;

    // The samples due with sample `id`: it and any still waiting before it.
    std::vector<VideoSample> takeDue(quint64 id)
    {
        QMutexLocker locker(&lock);
        std::vector<VideoSample> due;
        while (!waiting.empty() && waiting.front().id <= id) {
            due.push_back(std::move(waiting.front().sample));
            waiting.pop_front();
        }
        return due;
    }

    // Whether the samples went to a layer.
    bool display(const std::vector<VideoSample>& samples)
    {
        QMutexLocker locker(&layerLock);
        const auto target = layer.lock();
        if (!target)
            return false;
        for (const VideoSample& sample : samples) {
            if (target->status() == VideoDisplayLayer::Status::failed)
                target->flush();
            target->enqueue(sample);
        }
        return true;
    }

    void shown(std::size_t count) const
    {
        for (std::size_t i = 0; onShown && i < count; ++i)
            onShown();
    }

    void decodeOnly(const std::vector<VideoSample>& samples)
    {
        QMutexLocker locker(&layerLock);
        if (const auto target = layer.lock())
            for (const VideoSample& sample : samples)
                target->decodeOnly(sample);
    }

    void flushLayer()
    {
        QMutexLocker locker(&layerLock);
        if (const auto target = layer.lock())
            target->flush();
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

void VideoPlayback::setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer)
{
    QMutexLocker locker(&shared_->layerLock);
    shared_->layer = std::move(layer);
}

void VideoPlayback::schedulePlayback(double source, VideoSample sample, BoDemJitter::CheDo mode, double jitterMs)
{
    const double now = mediaTime();
    PlaybackSchedule::Slot slot;
    quint64 id = 0;
    std::vector<VideoSample> passedOver;
    {
        QMutexLocker locker(&shared_->lock);
        const int generation = shared_->schedule.theHeDem;
        slot = shared_->schedule.next(source, now, mode, jitterMs);
        // The frames passed over by a flush are never shown, but the frames after them are
        // predicted from them: they still go to the decoder, ahead of this one.
        if (slot.generation != generation)
            for (Shared::Waiting& waiting : std::exchange(shared_->waiting, {}))
                passedOver.push_back(std::move(waiting.sample));
        id = shared_->nextId++;
        shared_->waiting.push_back({id, std::move(sample)});
    }
    if (!passedOver.empty())
        shared_->decodeOnly(passedOver);
    queue_.asyncAfter(waitUntil(slot.playAt, now), [weak = std::weak_ptr<Shared>(shared_), id] {
        const auto shared = weak.lock();
        if (!shared)
            return;
        if (const std::vector<VideoSample> due = shared->takeDue(id); !due.empty() && shared->display(due))
            onMainThread([weak, count = due.size()] {
                if (const auto owner = weak.lock())
                    owner->shown(count);
            });
    });
}

void VideoPlayback::refresh()
{
    {
        QMutexLocker locker(&shared_->lock);
        shared_->schedule.refresh();
        shared_->waiting.clear();
    }
    // Behind every sample already handed to the layer from the queue, so none of them outlives
    // the flush.
    queue_.async([weak = std::weak_ptr<Shared>(shared_)] {
        if (const auto shared = weak.lock())
            shared->flushLayer();
    });
}

PlaybackSchedule VideoPlayback::schedule() const
{
    QMutexLocker locker(&shared_->lock);
    return shared_->schedule;
}

} // namespace ryn
