#include "platform/codec/band_queue.h"

#include <algorithm>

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
    size_t newlyReady = 0;
    {
        std::lock_guard lock(mutex_);
        if (bottom <= ready_)
            return;
        const auto readyBefore = [&](int rows) {
            return size_t(std::partition_point(bands_.begin() + ptrdiff_t(taken_), bands_.end(),
                                               [&](const Band& band) { return band.needs <= rows; })
                          - bands_.begin());
        };
        newlyReady = readyBefore(bottom) - readyBefore(ready_);
        ready_ = bottom;
    }
    // As many threads as there are bands to take: waking more costs without doing anything.
    for (size_t i = 0; i < newlyReady; ++i)
        changed_.notify_one();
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
