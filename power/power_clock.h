#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace ryn {

// A timer of the power clock; it stops when destroyed.
class PowerTimer {
public:
    virtual ~PowerTimer() = default;
};

// The power manager's time: the clocks it reads and the timers it sets. Tests replace it with one
// whose time they move themselves.
class PowerClock {
public:
    virtual ~PowerClock() = default;

    // Time since boot, counting the time asleep, so a sleep shows as a gap; setting the wall clock
    // does not move it. Any thread.
    virtual std::chrono::milliseconds sinceBoot() const = 0;
    // The wall clock. Any thread.
    virtual QDateTime now() const = 0;
    // Runs `task` on the main thread after `delay`, then every `period` unless that is zero, until
    // the timer is destroyed. Like the system's timers, they count only time awake. Main thread.
    virtual std::unique_ptr<PowerTimer> schedule(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                                                 std::function<void()> task) = 0;
};

// The system's clocks (CLOCK_BOOTTIME for the time since boot) and Qt's timers.
class SystemPowerClock : public PowerClock {
public:
    std::chrono::milliseconds sinceBoot() const override;
    QDateTime now() const override;
    std::unique_ptr<PowerTimer> schedule(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                                         std::function<void()> task) override;
};

} // namespace ryn
