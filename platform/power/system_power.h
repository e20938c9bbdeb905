#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// A hold on the system's sleep, let go when destroyed.
class SleepLock {
public:
    virtual ~SleepLock() = default;
};

// The system's sleep as the power manager uses it: holding it off, hearing of it before it comes
// and after the wake, and how long the user has left the machine alone. Called on the main thread;
// every callback comes on the main thread, and none blocks it.
class SystemPower {
public:
    virtual ~SystemPower() = default;

    // Asks the system not to sleep, on its own or when asked to, for the reason given. `held` runs
    // once the system agreed; where it refuses or cannot be asked, `held` never runs and the lock
    // holds nothing.
    virtual std::unique_ptr<SleepLock> preventSleep(const QString& why, std::function<void()> held) = 0;

    // `willSleep` runs just before the system sleeps, and the sleep waits a moment after it
    // returns; `didWake` runs after the wake.
    virtual void watchSleep(std::function<void()> willSleep, std::function<void()> didWake) = 0;
    virtual void stopWatchingSleep() = 0;

    // Seconds since the user's last keyboard or pointer input; nothing when unknown.
    virtual void secondsSinceInput(std::function<void(std::optional<double>)> done) = 0;

    // Acts as the user's own input would: the screen comes on and its saver starts waiting again.
    virtual void declareUserActivity() = 0;
};

} // namespace ryn
