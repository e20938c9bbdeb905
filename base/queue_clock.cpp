/*
 * Implements the system queue clock: steady_clock and UTC wall time for reading, and one precise
 * QTimer for each scheduled task. The timer is created on the calling thread, which schedule
 * asserts is the queue's thread, so its timeouts run there. A periodic timer starts with the delay
 * as its interval and takes the period only after its first timeout.
 */
#include "base/queue_clock.h"

#include "base/serial_queue.h"

#include <QTimer>

namespace ryn {

namespace {

// Its task may destroy it: the Qt timer is stopped at once and goes once its signal has returned.
class QtQueueTimer final : public QueueTimer {
public:
    QtQueueTimer(std::chrono::milliseconds delay, std::chrono::milliseconds period, std::function<void()> task)
    {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(period.count() == 0);
        timer_->setInterval(delay);
        auto shared = std::make_shared<std::function<void()>>(std::move(task));
        QObject::connect(timer_, &QTimer::timeout, timer_, [timer = timer_, period, shared] {
            // The switch happens once, at the first timeout. For example, a delay of 10 ms and a
            // period of 50 ms fire at about 10, 60 and 110 ms.
            if (period.count() != 0 && timer->intervalAsDuration() != period)
                timer->setInterval(period);
            // A copy: the connection's own goes when the task destroys this timer.
            const std::shared_ptr<std::function<void()>> running = shared;
            (*running)();
        });
        timer_->start();
    }
    ~QtQueueTimer() override
    {
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

private:
    // The timer has no parent and is created on the constructing thread. The destructor hands it
    // to deleteLater there.
    QTimer* timer_ = new QTimer;
};

class SystemQueueClock final : public QueueClock {
public:
    std::chrono::milliseconds now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }

    std::unique_ptr<QueueTimer> schedule(const SerialQueue& queue, std::chrono::milliseconds delay,
                                         std::chrono::milliseconds period, std::function<void()> task) override
    {
        Q_ASSERT(queue.isCurrent());
        return std::make_unique<QtQueueTimer>(delay, period, std::move(task));
    }
};

} // namespace

QueueClock& QueueClock::system()
{
    // A function-local static, built on first use and shared by every caller.
    static SystemQueueClock clock;
    return clock;
}

} // namespace ryn
