#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace ryn {

class SerialQueue;

// A timer of a queue clock; it stops when destroyed, on its queue.
class QueueTimer {
public:
    virtual ~QueueTimer() = default;
};

// The time of a component that keeps its timers on a SerialQueue: the clocks it reads and the
// timers it sets. Tests hand in one whose time moves only when they move it, so that minutes of
// timers run in an instant and in a known order.
class QueueClock {
public:
    virtual ~QueueClock() = default;

    // The monotonic clock, which setting the wall clock does not move. Any thread.
    virtual std::chrono::milliseconds now() const = 0;
    // The wall clock. Any thread.
    virtual QDateTime wallNow() const = 0;
    // Runs `task` on `queue` after `delay`, then every `period` unless that is zero, until the
    // timer is destroyed. Called on the queue, where the timer is destroyed too.
    virtual std::unique_ptr<QueueTimer> schedule(const SerialQueue& queue, std::chrono::milliseconds delay,
                                                 std::chrono::milliseconds period, std::function<void()> task) = 0;

    // The system's clocks and precise Qt timers on the queue's thread.
    static QueueClock& system();
};

} // namespace ryn
