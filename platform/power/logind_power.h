#pragma once

#include "base/file_descriptor.h"
#include "platform/power/system_power.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>

namespace ryn {

// The system's sleep through systemd-logind on the system bus. Holding sleep off is a "block"
// inhibitor lock, held for as long as its descriptor is open. Watching sleep takes a "delay" lock
// and listens to PrepareForSleep: before the sleep the hook runs, and the delay lock is let go a
// moment later (a timer, so the main thread never waits), so that what the hook sent can leave;
// after the wake the delay lock is taken again for the next sleep. Idle time comes from the X
// screen saver, else from logind's idle hint. Every call is asynchronous. Without logind, or when
// it answers with an error, nothing is held, with a line in the log.
class LogindPower : public QObject, public SystemPower {
    Q_OBJECT
public:
    LogindPower(QDBusConnection bus, std::chrono::milliseconds sleepNoticePause, QObject* parent = nullptr);
    ~LogindPower() override;

    std::unique_ptr<SleepLock> preventSleep(const QString& why, std::function<void()> held) override;
    void watchSleep(std::function<void()> willSleep, std::function<void()> didWake) override;
    void stopWatchingSleep() override;
    void secondsSinceInput(std::function<void(std::optional<double>)> done) override;
    void declareUserActivity() override;

private slots:
    void prepareForSleep(bool start);

private:
    // Asks for an inhibitor lock; `done` gets its descriptor, or is never called when refused.
    void inhibit(const QString& what, const QString& why, const QString& mode, std::function<void(FileDescriptor)> done);
    std::unique_ptr<SleepLock> lock(const QString& what, const QString& why, const QString& mode,
                                    std::function<void()> held);
    void takeDelayLock();
    void idleFromLogind(std::function<void(std::optional<double>)> done);

    QDBusConnection bus_;
    std::chrono::milliseconds sleepNoticePause_;
    bool watching_ = false;
    std::function<void()> willSleep_;
    std::function<void()> didWake_;
    std::unique_ptr<SleepLock> delayLock_;
    // Counts the sleep notices, so a delay lock let go late never takes the next one with it.
    quint64 sleeps_ = 0;
};

} // namespace ryn
