/*
 * Implements the power manager with its settings kept only in an in-memory PowerSettings value,
 * starting from that type's defaults. Every setter goes through assign, which stores the value and
 * emits the matching change signal only when the value differs. The waiting caller count is the
 * one other piece of state, and it is kept the same way. Queries about schedules, wakes, sleep
 * holds and authorization return fixed answers: nothing is scheduled, nothing is held, and the
 * machine reports AC power. The three hooks are dropped on arrival.
 */
#pragma once

#include "power/power_manager.h"

namespace ryn {

// The power services where this build has none: the settings keep their defaults in memory,
// nothing is scheduled or held awake, and each request to hold the machine awake is logged as not
// carried out. Main thread but for the hooks and holding awake.
class IdlePowerManager final : public PowerManager {
public:
    using PowerManager::PowerManager;

    // The getters read back whatever the setters stored, for as long as this object lives.
    bool enabled() const override { return settings_.enabled; }
    void setEnabled(bool on) override { assign(settings_.enabled, on, &PowerManager::enabledChanged); }
    int intervalMinutes() const override { return settings_.intervalMinutes; }
    void setIntervalMinutes(int minutes) override
    {
        assign(settings_.intervalMinutes, minutes, &PowerManager::intervalMinutesChanged);
    }
    int awakeWindowSeconds() const override { return settings_.awakeWindowSeconds; }
    void setAwakeWindowSeconds(int seconds) override
    {
        assign(settings_.awakeWindowSeconds, seconds, &PowerManager::awakeWindowSecondsChanged);
    }
    bool evenOnBattery() const override { return settings_.evenOnBattery; }
    void setEvenOnBattery(bool on) override { assign(settings_.evenOnBattery, on, &PowerManager::evenOnBatteryChanged); }
    int windowStartHour() const override { return settings_.windowStartHour; }
    // Hours are stored as given; nothing here checks their range.
    void setWindowStartHour(int hour) override { assign(settings_.windowStartHour, hour, &PowerManager::windowStartHourChanged); }
    int windowEndHour() const override { return settings_.windowEndHour; }
    void setWindowEndHour(int hour) override { assign(settings_.windowEndHour, hour, &PowerManager::windowEndHourChanged); }

    // Tracks callersWaitingChanged below, so the panel sees the count even though no power service
    // acts on it.
    int waitingCallers() const override { return waitingCallers_; }
    QList<QDateTime> scheduledWakes() const override { return {}; }
    QDateTime lastWake() const override { return {}; }
    bool holdingAwake() const override { return false; }
    QString message() const override;
    bool needsAuthorization() const override { return false; }
    bool waitingForClient() const override { return false; }
    bool wakeOnNetworkOn() const override { return false; }
    bool isScheduleAvailable() const override { return false; }

    void start() override;
    void stop() override {}
    void holdAwake(const QString& reason) override;
    void releaseAwake() override {}
    // Reporting the same count twice, e.g. 3 then 3, emits the signal once.
    void callersWaitingChanged(int count) override
    {
        assign(waitingCallers_, count, &PowerManager::waitingCallersChanged);
    }

    bool isScheduleActive() const override { return false; }
    // Computed by PowerSettings from the hours stored above, so it follows setWindowStartHour and
    // setWindowEndHour.
    bool windowIsWholeDay() const override { return settings_.windowIsWholeDay(); }
    bool isOnACPower() const override { return true; }
    std::optional<QDateTime> nextWake() const override { return std::nullopt; }
    QString nextWakeText() const override { return {}; }
    void authorizeScheduling() override {}

    // Nothing here ever sleeps, wakes or asks about sessions.
    void setHasActiveSession(std::function<bool()>) override {}
    void setOnWake(std::function<void()>) override {}
    void setOnWillSleep(std::function<void()>) override {}

private:
    // std::exchange returns the old value. E.g. with enabled false, setEnabled(true) emits
    // enabledChanged, and a second setEnabled(true) emits nothing. The signal is called through
    // the member pointer on this.
    template <typename T>
    void assign(T& field, const T& value, void (PowerManager::*changed)())
    {
        if (std::exchange(field, value) != value)
            emit(this->*changed)();
    }

    PowerSettings settings_;
    int waitingCallers_ = 0;
};

} // namespace ryn
