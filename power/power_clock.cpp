/*
 * Implements the system-backed power clock: time since boot from CLOCK_BOOTTIME, which keeps
 * counting while the machine is suspended, current time in UTC, and tasks run by a precise QTimer
 * owned by the returned PowerTimer, so destroying that object stops the task.
 */
#include "power/power_clock.h"

#include <QTimer>

#include <time.h>

namespace ryn {

namespace {

class QtPowerTimer : public PowerTimer {
public:
    // Fires first after delay, then every period; a zero period fires once. With delay 5 s and
    // period 30 s it fires at 5 s, 35 s and 65 s.
    QtPowerTimer(std::chrono::milliseconds delay, std::chrono::milliseconds period, std::function<void()> task)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(period.count() == 0);
        timer_.setInterval(delay);
        auto shared = std::make_shared<std::function<void()>>(std::move(task));
        QObject::connect(&timer_, &QTimer::timeout, [timer = &timer_, period, shared] {
            if (period.count() != 0 && timer->intervalAsDuration() != period)
                timer->setInterval(period);
            // A copy: the task may destroy this timer, and with it the connection's own.
            const std::shared_ptr<std::function<void()>> running = shared;
            (*running)();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace

std::chrono::milliseconds SystemPowerClock::sinceBoot() const
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::nanoseconds(now.tv_nsec));
}

QDateTime SystemPowerClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<PowerTimer> SystemPowerClock::schedule(std::chrono::milliseconds delay,
                                                       std::chrono::milliseconds period, std::function<void()> task)
{
    return std::make_unique<QtPowerTimer>(delay, period, std::move(task));
}

} // namespace ryn
