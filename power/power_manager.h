#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ryn {

// The host's power services as the application and the panel's wake card see them: the wake
// schedule's settings and state, keeping the machine awake while a session runs, and the hooks
// around sleep and wake. Observable properties change on the main thread and notify only on a
// real change; every setter of a setting stores it and re-plans the schedule itself.
class PowerManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int intervalMinutes READ intervalMinutes WRITE setIntervalMinutes NOTIFY intervalMinutesChanged)
    Q_PROPERTY(int awakeWindowSeconds READ awakeWindowSeconds WRITE setAwakeWindowSeconds NOTIFY
                   awakeWindowSecondsChanged)
    Q_PROPERTY(bool evenOnBattery READ evenOnBattery WRITE setEvenOnBattery NOTIFY evenOnBatteryChanged)
    Q_PROPERTY(int windowStartHour READ windowStartHour WRITE setWindowStartHour NOTIFY windowStartHourChanged)
    Q_PROPERTY(int windowEndHour READ windowEndHour WRITE setWindowEndHour NOTIFY windowEndHourChanged)
    Q_PROPERTY(int waitingCallers READ waitingCallers NOTIFY waitingCallersChanged)
    Q_PROPERTY(QList<QDateTime> scheduledWakes READ scheduledWakes NOTIFY scheduledWakesChanged)
    Q_PROPERTY(QDateTime lastWake READ lastWake NOTIFY lastWakeChanged)
    Q_PROPERTY(bool holdingAwake READ holdingAwake NOTIFY holdingAwakeChanged)
    // Empty while there is nothing to tell.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool needsAuthorization READ needsAuthorization NOTIFY needsAuthorizationChanged)
    Q_PROPERTY(bool waitingForClient READ waitingForClient NOTIFY waitingForClientChanged)
    Q_PROPERTY(bool wakeOnNetworkOn READ wakeOnNetworkOn NOTIFY wakeOnNetworkOnChanged)
    // False where this machine has no way to be woken at a set time (no RTC wake alarm).
    Q_PROPERTY(bool scheduleAvailable READ isScheduleAvailable NOTIFY scheduleAvailableChanged)

public:
    using QObject::QObject;
    ~PowerManager() override = default;

    virtual bool enabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual int intervalMinutes() const = 0;
    virtual void setIntervalMinutes(int minutes) = 0;
    virtual int awakeWindowSeconds() const = 0;
    virtual void setAwakeWindowSeconds(int seconds) = 0;
    virtual bool evenOnBattery() const = 0;
    virtual void setEvenOnBattery(bool on) = 0;
    virtual int windowStartHour() const = 0;
    virtual void setWindowStartHour(int hour) = 0;
    virtual int windowEndHour() const = 0;
    virtual void setWindowEndHour(int hour) = 0;

    virtual int waitingCallers() const = 0;
    virtual QList<QDateTime> scheduledWakes() const = 0;
    virtual QDateTime lastWake() const = 0; // invalid until the first wake
    virtual bool holdingAwake() const = 0;
    virtual QString message() const = 0;
    virtual bool needsAuthorization() const = 0;
    virtual bool waitingForClient() const = 0;
    virtual bool wakeOnNetworkOn() const = 0;
    virtual bool isScheduleAvailable() const = 0;

    // Begins watching sleep and wake and applies the schedule (the "client" role).
    virtual void start() = 0;
    // Stops watching, releases what is held and cancels the scheduled wakes (the "remote" role).
    virtual void stop() = 0;
    // Any thread.
    virtual void holdAwake(const QString& reason) = 0;
    virtual void releaseAwake() = 0;
    // The number of callers waiting at the pairing server. Main thread.
    virtual void callersWaitingChanged(int count) = 0;

    Q_INVOKABLE virtual bool isScheduleActive() const = 0;
    Q_INVOKABLE virtual bool windowIsWholeDay() const = 0;
    Q_INVOKABLE virtual bool isOnACPower() const = 0;
    // The next scheduled wake after now, if any.
    virtual std::optional<QDateTime> nextWake() const = 0;
    // The next wake as "HH:mm", or empty when there is none.
    Q_INVOKABLE virtual QString nextWakeText() const = 0;
    // Starts the one-time grant that scheduling needs; its outcome shows in needsAuthorization,
    // message and wakeOnNetworkOn. Returns at once.
    Q_INVOKABLE virtual void authorizeScheduling() = 0;

    // Hooks the application installs. hasActiveSession may be asked from any thread; onWake and
    // onWillSleep run on the thread that learns of the wake or the coming sleep.
    virtual void setHasActiveSession(std::function<bool()> hook) = 0;
    virtual void setOnWake(std::function<void()> hook) = 0;
    virtual void setOnWillSleep(std::function<void()> hook) = 0;

signals:
    void enabledChanged();
    void intervalMinutesChanged();
    void awakeWindowSecondsChanged();
    void evenOnBatteryChanged();
    void windowStartHourChanged();
    void windowEndHourChanged();
    void waitingCallersChanged();
    void scheduledWakesChanged();
    void lastWakeChanged();
    void holdingAwakeChanged();
    void messageChanged();
    void needsAuthorizationChanged();
    void waitingForClientChanged();
    void wakeOnNetworkOnChanged();
    void scheduleAvailableChanged();
};

} // namespace ryn
