/*
 * Implements PowerManager in memory for tests. Each setter and callersWaitingChanged goes through
 * assign, which records the call and emits the change signal only when the value differs. start,
 * stop, authorizeScheduling and the awake pair only record; the awake pair also flips holdingAwake
 * without a signal. Each record keeps the name and the calling thread under a mutex, so tests can
 * check calls made on other threads. The installed hooks sit in public fields for tests to call.
 * The test-only setters change read-only properties without recording, so calls() lists only what
 * the code under test asked for.
 */
#pragma once

#include "power/power_manager.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

namespace ryn::test {

// A power manager that keeps its settings in memory and records every operation with the thread
// it came on, so tests can check what the application asked of it and from where.
class FakePowerManager : public PowerManager {
    Q_OBJECT
public:
    struct Call {
        QString name;
        // Kept only to compare with the threads a test knows, such as its own or a worker's.
        QThread* thread = nullptr;
    };

    using PowerManager::PowerManager;

    bool enabled() const override { return enabled_; }
    // The call is recorded even when the value does not change, so a test sees a repeated call
    // that emitted no signal.
    void setEnabled(bool on) override { assign(enabled_, on, &PowerManager::enabledChanged, "setEnabled"); }
    int intervalMinutes() const override { return intervalMinutes_; }
    void setIntervalMinutes(int minutes) override
    {
        assign(intervalMinutes_, minutes, &PowerManager::intervalMinutesChanged, "setIntervalMinutes");
    }
    int awakeWindowSeconds() const override { return awakeWindowSeconds_; }
    void setAwakeWindowSeconds(int seconds) override
    {
        assign(awakeWindowSeconds_, seconds, &PowerManager::awakeWindowSecondsChanged, "setAwakeWindowSeconds");
    }
    bool evenOnBattery() const override { return evenOnBattery_; }
    void setEvenOnBattery(bool on) override
    {
        assign(evenOnBattery_, on, &PowerManager::evenOnBatteryChanged, "setEvenOnBattery");
    }
    int windowStartHour() const override { return windowStartHour_; }
    void setWindowStartHour(int hour) override
    {
        assign(windowStartHour_, hour, &PowerManager::windowStartHourChanged, "setWindowStartHour");
    }
    int windowEndHour() const override { return windowEndHour_; }
    void setWindowEndHour(int hour) override
    {
        assign(windowEndHour_, hour, &PowerManager::windowEndHourChanged, "setWindowEndHour");
    }

    int waitingCallers() const override { return waitingCallers_; }
    QList<QDateTime> scheduledWakes() const override { return scheduledWakes_; }
    QDateTime lastWake() const override { return lastWake_; }
    bool holdingAwake() const override { return holdingAwake_; }
    QString message() const override { return message_; }
    bool needsAuthorization() const override { return needsAuthorization_; }
    bool waitingForClient() const override { return waitingForClient_; }
    bool wakeOnNetworkOn() const override { return wakeOnNetworkOn_; }
    bool isScheduleAvailable() const override { return scheduleAvailable_; }

    void start() override { record("start"); }
    void stop() override { record("stop"); }
    void holdAwake(const QString& reason) override
    {
        // The reason is part of the recorded name: a reason "x" is recorded as "holdAwake x".
        record("holdAwake " + reason);
        // Set without holdingAwakeChanged, unlike setHoldingAwake.
        holdingAwake_ = true;
    }
    void releaseAwake() override
    {
        record("releaseAwake");
        holdingAwake_ = false;
    }
    void callersWaitingChanged(int count) override
    {
        assign(waitingCallers_, count, &PowerManager::waitingCallersChanged, "callersWaitingChanged");
    }

    // Enabled and either on AC power or allowed on battery; for example, enabled with onACPower
    // and evenOnBattery both false gives false.
    bool isScheduleActive() const override { return enabled_ && (onACPower || evenOnBattery_); }
    bool windowIsWholeDay() const override
    {
        // Counts 0–24 and any equal pair as the whole day: 7–7 is whole, 0–23 is not.
        return (windowStartHour_ == 0 && windowEndHour_ == 24) || windowStartHour_ == windowEndHour_;
    }
    bool isOnACPower() const override { return onACPower; }
    std::optional<QDateTime> nextWake() const override { return next; }
    // Empty when the test has set no next wake; otherwise the stored time formatted as hours and
    // minutes.
    QString nextWakeText() const override { return next ? next->toString(QStringLiteral("HH:mm")) : QString(); }
    void authorizeScheduling() override { record("authorizeScheduling"); }

    // Only stored; a test calls these fields itself to act as the wake, the coming sleep or the
    // session check.
    void setHasActiveSession(std::function<bool()> hook) override { hasActiveSession = std::move(hook); }
    void setOnWake(std::function<void()> hook) override { onWake = std::move(hook); }
    void setOnWillSleep(std::function<void()> hook) override { onWillSleep = std::move(hook); }

    // What the tests set or read directly.
    void setMessage(const QString& text) { assign(message_, text, &PowerManager::messageChanged, nullptr); }
    void setNeedsAuthorization(bool on)
    {
        assign(needsAuthorization_, on, &PowerManager::needsAuthorizationChanged, nullptr);
    }
    void setHoldingAwake(bool on) { assign(holdingAwake_, on, &PowerManager::holdingAwakeChanged, nullptr); }
    void setWakeOnNetworkOn(bool on) { assign(wakeOnNetworkOn_, on, &PowerManager::wakeOnNetworkOnChanged, nullptr); }
    void setScheduleAvailable(bool on)
    {
        assign(scheduleAvailable_, on, &PowerManager::scheduleAvailableChanged, nullptr);
    }
    void setScheduledWakes(const QList<QDateTime>& wakes)
    {
        assign(scheduledWakes_, wakes, &PowerManager::scheduledWakesChanged, nullptr);
    }

    // A copy taken under the lock, so records made later on other threads do not change what the
    // caller iterates.
    QList<Call> calls() const
    {
        QMutexLocker lock(&callsLock_);
        return calls_;
    }
    QStringList callNames() const
    {
        QStringList names;
        for (const Call& call : calls())
            names << call.name;
        return names;
    }

    // Public and without signals: tests set them directly before asking isScheduleActive,
    // isOnACPower or nextWake.
    bool onACPower = true;
    std::optional<QDateTime> next;
    // Answers false until the application installs a hook, so a question asked earlier finds no
    // active session.
    std::function<bool()> hasActiveSession = [] { return false; };
    std::function<void()> onWake;
    std::function<void()> onWillSleep;

private:
    void record(const QString& name)
    {
        QMutexLocker lock(&callsLock_);
        calls_.append({name, QThread::currentThread()});
    }

    template <typename T>
    void assign(T& field, const T& value, void (PowerManager::*changed)(), const char* call)
    {
        if (call)
            record(QString::fromLatin1(call));
        // The equality check comes after the record, so only the signal depends on a real change,
        // as the interface's notify rule asks.
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }

    // A fresh fake starts disabled over the whole day (0–24), with wake on network on, the
    // schedule available and no authorization needed.
    bool enabled_ = false;
    int intervalMinutes_ = 5;
    int awakeWindowSeconds_ = 120;
    bool evenOnBattery_ = false;
    int windowStartHour_ = 0;
    int windowEndHour_ = 24;
    int waitingCallers_ = 0;
    QList<QDateTime> scheduledWakes_;
    QDateTime lastWake_;
    bool holdingAwake_ = false;
    QString message_;
    bool needsAuthorization_ = false;
    bool waitingForClient_ = false;
    bool wakeOnNetworkOn_ = true;
    bool scheduleAvailable_ = true;

    mutable QMutex callsLock_;
    QList<Call> calls_;
};

} // namespace ryn::test
