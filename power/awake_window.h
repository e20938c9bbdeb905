#pragma once

#include "platform/power/system_power.h"
#include "power/power_clock.h"
#include "power/power_times.h"

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// The time after a wake during which the machine stays awake so that a viewer can connect. While
// it is open the system's sleep is held off. When it ends with nobody connected and nobody at the
// machine for as long as the window lasts, the machine goes back to sleep; an idle time that
// cannot be told counts as someone at the machine. Main thread.
class AwakeWindow {
public:
    struct Hooks {
        std::function<bool()> isScheduleActive;
        std::function<bool()> hasActiveSession;
        std::function<int()> seconds;
        std::function<void()> sleepNow;
        std::function<void(bool)> waitingChanged;
    };

    static inline const QString lockReason = QStringLiteral("Ryn đang chờ máy điều khiển nối vào");

    AwakeWindow(PowerClock& clock, SystemPower& system, const PowerTimes& times, Hooks hooks);

    // Opens the window (again, from the start, when one is open); only while the schedule is active.
    void begin();
    void end();
    // When nobody is waiting to connect, an open window ends soon.
    void callersWaiting(int count);
    bool isOpen() const { return bool(timer_); }

private:
    void arm(std::chrono::milliseconds after);
    void expired();
    void decide(std::optional<double> idleSeconds);

    PowerClock& clock_;
    SystemPower& system_;
    PowerTimes times_;
    Hooks hooks_;
    std::unique_ptr<PowerTimer> timer_;
    std::unique_ptr<SleepLock> lock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ryn
