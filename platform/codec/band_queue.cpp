#include "platform/codec/band_queue.h"

namespace ryn {

void BandQueue::reset(std::vector<Band> bands, int workers)
{
    std::lock_guard lock(mutex_);
    bands_ = std::move(bands);
    taken_ = 0;
    ready_ = 0;
    workers_ = workers;
}

void BandQueue::rowsReady(int bottom)
{
    {
        std::lock_guard lock(mutex_);
        if (bottom <= ready_)
            return;
        ready_ = bottom;
    }
    changed_.notify_all();
}

void BandQueue::work(const std::function<void(QRect area)>& convert)
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return nextIsReady(); });
        if (taken_ == bands_.size())
            break;
        const QRect area = bands_[taken_++].area;
        lock.unlock();
        convert(area);
        lock.lock();
    }
    --workers_;
    // Under the lock: once it is let go, the waiter may return and the queue go.
    changed_.notify_all();
}

void BandQueue::waitUntilDone()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return workers_ == 0; });
}

} // namespace ryn
