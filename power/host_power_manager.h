#pragma once

#include "base/user_defaults.h"
#include "platform/power/system_power.h"
#include "platform/process/command_runner.h"
#include "power/awake_window.h"
#include "power/power_clock.h"
#include "power/power_manager.h"
#include "power/power_times.h"
#include "power/power_tools.h"
#include "power/schedule_applier.h"
#include "power/wake_settings.h"
#include "power/wake_watch.h"

#include <QMutex>
#include <QTimeZone>

namespace ryn {

// The power manager of a host: scheduled wakes set through the root helper, the machine held
// awake through a session, an awake window after each wake, and sleep again when nobody came. It
// owns its parts and joins them: the planner and the applier on their queue, the wake watch, the
// awake window. Observable state changes on the main thread only.
class HostPowerManager : public PowerManager {
    Q_OBJECT
public:
    struct Parts {
        CommandRunner& runner;
        std::unique_ptr<SystemPower> system;
        std::unique_ptr<PowerClock> clock;
        UserDefaults& defaults;
        PowerPaths paths = {};
        PowerTimes times = {};
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The interface whose wake on network access is read and switched on.
        std::function<QString()> wakeInterface = primaryInterfaceName;
    };

    static inline const QString sessionReason = QStringLiteral("Ryn đang phục vụ phiên điều khiển từ xa");

    explicit HostPowerManager(Parts parts, QObject* parent = nullptr);
    ~HostPowerManager() override;

    // This machine's: logind on the system bus, the system's clocks, the user's defaults.
    static std::unique_ptr<HostPowerManager> forThisMachine(CommandRunner& runner, QObject* parent = nullptr);
    static QString primaryInterfaceName();

    bool enabled() const override { return settings_.enabled; }
    void setEnabled(bool on) override;
    int intervalMinutes() const override { return settings_.intervalMinutes; }
    void setIntervalMinutes(int minutes) override;
    int awakeWindowSeconds() const override { return settings_.awakeWindowSeconds; }
    void setAwakeWindowSeconds(int seconds) override;
    bool evenOnBattery() const override { return settings_.evenOnBattery; }
    void setEvenOnBattery(bool on) override;
    int windowStartHour() const override { return settings_.windowStartHour; }
    void setWindowStartHour(int hour) override;
    int windowEndHour() const override { return settings_.windowEndHour; }
    void setWindowEndHour(int hour) override;

    int waitingCallers() const override { return waitingCallers_; }
    QList<QDateTime> scheduledWakes() const override { return scheduledWakes_; }
    QDateTime lastWake() const override { return lastWake_; }
    bool holdingAwake() const override { return holdingAwake_; }
    // In the language shown now.
    QString message() const override { return message_.in(L10n::shared()); }
    bool needsAuthorization() const override { return needsAuthorization_; }
    bool waitingForClient() const override { return waitingForClient_; }
    bool wakeOnNetworkOn() const override { return wakeOnNetworkOn_; }
    bool isScheduleAvailable() const override { return scheduleAvailable_; }

    void start() override;
    void stop() override;
    void holdAwake(const QString& reason) override;
    void releaseAwake() override;
    void callersWaitingChanged(int count) override;

    bool isScheduleActive() const override;
    bool windowIsWholeDay() const override;
    bool isOnACPower() const override;
    std::optional<QDateTime> nextWake() const override;
    QString nextWakeText() const override;
    void authorizeScheduling() override;

    void setHasActiveSession(std::function<bool()> hook) override;
    void setOnWake(std::function<void()> hook) override;
    void setOnWillSleep(std::function<void()> hook) override;

private:
    template <typename T>
    bool changeSetting(T WakeSettings::*field, const T& value, const QString& key, void (PowerManager::*changed)());
    template <typename T>
    void change(T& field, const T& value, void (PowerManager::*changed)());
    WakeSettings settingsSnapshot() const;
    void publish(const ScheduleUpdate& update);
    void handleWake(const QString& reason);
    void handleWillSleep();
    void takeSessionHold(const QString& reason);
    void dropSessionHold();

    std::unique_ptr<SystemPower> system_;
    std::unique_ptr<PowerClock> clock_;
    UserDefaults& defaults_;
    PowerTimes times_;
    QTimeZone zone_;
    PowerTools tools_;

    // Written on the main thread; read there and, under the lock, by the applier's queue.
    mutable QMutex settingsLock_;
    WakeSettings settings_;

    int waitingCallers_ = 0;
    QList<QDateTime> scheduledWakes_;
    QDateTime lastWake_;
    bool holdingAwake_ = false;
    UserText message_;
    bool needsAuthorization_ = false;
    bool waitingForClient_ = false;
    bool wakeOnNetworkOn_ = true;
    bool scheduleAvailable_ = false;

    std::function<bool()> hasActiveSession_ = [] { return false; };
    std::function<void()> onWake_;
    std::function<void()> onWillSleep_;

    bool started_ = false;
    std::unique_ptr<SleepLock> sessionLock_;
    std::unique_ptr<PowerTimer> renewTimer_;
    WakeWatch watch_;
    AwakeWindow window_;
    // Last, so that it goes first: its queue may still be publishing.
    ScheduleApplier applier_;
};

} // namespace ryn
