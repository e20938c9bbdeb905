/*
 * Ties the wake schedule settings, sleep notices and session holds into the observable state of
 * PowerManager. Setters store a changed setting in the user defaults and ask the applier to apply
 * the schedule again. The applier reads settings through a locked snapshot and sends results back
 * through publish, which applies them on this object's thread. Each wake, whether the sleep watch
 * or the wake watch reports it, is handled once and opens the awake window, which a session hold
 * ends.
 */
#include "power/host_power_manager.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "platform/power/logind_power.h"
#include "power/slot_text.h"
#include "power/wake_on_lan.h"

#include <QDBusConnection>

#include <algorithm>

namespace ryn {

namespace {

// Slot texts that no longer parse in the zone are skipped; the list is sorted because nextWake
// takes the first entry after now.
QList<QDateTime> storedWakes(const UserDefaults& defaults, const QTimeZone& zone)
{
    QList<QDateTime> wakes;
    for (const QString& text : defaults.stringList(WakeKeys::scheduledSlots))
        if (const std::optional<QDateTime> wake = SlotText::parse(text, zone))
            wakes << *wake;
    std::sort(wakes.begin(), wakes.end());
    return wakes;
}

} // namespace

// Members are built in declaration order, not in this list's order, so tools_ already has times_,
// and window_ and applier_, whose lambdas capture this, come last.
HostPowerManager::HostPowerManager(Parts parts, QObject* parent)
    : PowerManager(parent)
    , system_(std::move(parts.system))
    , clock_(std::move(parts.clock))
    , defaults_(parts.defaults)
    , times_(parts.times)
    , zone_(parts.zone)
    , tools_(parts.runner, parts.paths, times_)
    , settings_(WakeSettings::load(defaults_))
    , scheduledWakes_(storedWakes(defaults_, zone_))
    , scheduleAvailable_(tools_.isScheduleAvailable())
    , watch_(*clock_, times_, [this](const QString& reason) { handleWake(reason); })
    , window_(*clock_, *system_, times_,
              {.isScheduleActive = [this] { return isScheduleActive(); },
               .hasActiveSession = [this] { return hasActiveSession_(); },
               .seconds = [this] { return settings_.awakeWindowSeconds; },
               .sleepNow = [this] { tools_.sleepNow(); },
               .waitingChanged = [this](bool on) { change(waitingForClient_, on, &PowerManager::waitingForClientChanged); }})
    , applier_({.tools = tools_,
                .clock = *clock_,
                .defaults = defaults_,
                .zone = zone_,
                .settings = [this] { return settingsSnapshot(); },
                .wakeInterface = parts.wakeInterface,
                .publish = [this](const ScheduleUpdate& update) { publish(update); }})
{
    connect(&L10n::shared(), &L10n::langChanged, this, &PowerManager::messageChanged);
}

HostPowerManager::~HostPowerManager() = default;

std::unique_ptr<HostPowerManager> HostPowerManager::forThisMachine(CommandRunner& runner, QObject* parent)
{
    // One PowerTimes feeds both the logind pause and the manager; paths, zone and wake interface
    // keep their Parts defaults.
    const PowerTimes times;
    return std::make_unique<HostPowerManager>(
        Parts{.runner = runner,
              .system = std::make_unique<LogindPower>(QDBusConnection::systemBus(), times.sleepNoticePause),
              .clock = std::make_unique<SystemPowerClock>(),
              .defaults = UserDefaults::standard(),
              .times = times},
        parent);
}

QString HostPowerManager::primaryInterfaceName()
{
    const std::optional<WakeOnLAN::Interface> interface = WakeOnLAN::primaryInterface();
    // Empty when no primary interface is found.
    return interface ? interface->name : QString();
}

template <typename T>
void HostPowerManager::change(T& field, const T& value, void (PowerManager::*changed)())
{
    // Emits only on an actual change, so an equal update stays silent.
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

template <typename T>
bool HostPowerManager::changeSetting(T WakeSettings::*field, const T& value, const QString& key,
                                     void (PowerManager::*changed)())
{
    // The lock covers only the write, because reads on the main thread need none and the applier's
    // queue reads through settingsSnapshot. Returns true only when the value changed, which is
    // when callers reapply.
    if (settings_.*field == value)
        return false;
    {
        QMutexLocker lock(&settingsLock_);
        settings_.*field = value;
    }
    defaults_.setValue(key, value);
    emit(this->*changed)();
    return true;
}

void HostPowerManager::setEnabled(bool on)
{
    if (changeSetting(&WakeSettings::enabled, on, WakeKeys::wakeSchedule, &PowerManager::enabledChanged))
        applier_.requestApply();
}

void HostPowerManager::setIntervalMinutes(int minutes)
{
    if (changeSetting(&WakeSettings::intervalMinutes, minutes, WakeKeys::intervalMinutes,
                      &PowerManager::intervalMinutesChanged))
        applier_.requestApply();
}

void HostPowerManager::setAwakeWindowSeconds(int seconds)
{
    // Stored on every assignment; the schedule does not depend on it.
    if (!changeSetting(&WakeSettings::awakeWindowSeconds, seconds, WakeKeys::awakeWindow,
                       &PowerManager::awakeWindowSecondsChanged))
        defaults_.setValue(WakeKeys::awakeWindow, seconds);
}

void HostPowerManager::setEvenOnBattery(bool on)
{
    if (changeSetting(&WakeSettings::evenOnBattery, on, WakeKeys::evenOnBattery, &PowerManager::evenOnBatteryChanged))
        applier_.requestApply();
}

void HostPowerManager::setWindowStartHour(int hour)
{
    if (changeSetting(&WakeSettings::windowStartHour, hour, WakeKeys::windowStartHour,
                      &PowerManager::windowStartHourChanged))
        applier_.requestApply();
}

void HostPowerManager::setWindowEndHour(int hour)
{
    if (changeSetting(&WakeSettings::windowEndHour, hour, WakeKeys::windowEndHour, &PowerManager::windowEndHourChanged))
        applier_.requestApply();
}

WakeSettings HostPowerManager::settingsSnapshot() const
{
    // Copying under the lock means the applier's queue never sees a half-written settings_.
    QMutexLocker lock(&settingsLock_);
    return settings_;
}

void HostPowerManager::publish(const ScheduleUpdate& update)
{
    // Called by the applier; postTo moves the changes to this object's thread with update copied
    // into the lambda, and fields left empty keep their value.
    postTo(this, [this, update] {
        if (update.available)
            change(scheduleAvailable_, *update.available, &PowerManager::scheduleAvailableChanged);
        if (update.needsAuthorization)
            change(needsAuthorization_, *update.needsAuthorization, &PowerManager::needsAuthorizationChanged);
        if (update.wakes)
            change(scheduledWakes_, *update.wakes, &PowerManager::scheduledWakesChanged);
        if (update.message)
            change(message_, *update.message, &PowerManager::messageChanged);
        if (update.wakeOnNetwork)
            change(wakeOnNetworkOn_, *update.wakeOnNetwork, &PowerManager::wakeOnNetworkOnChanged);
    });
}

void HostPowerManager::start()
{
    // A second start does nothing; stop clears the flag so start can run again.
    if (started_)
        return;
    started_ = true;
    system_->watchSleep([this] { handleWillSleep(); }, [this] { handleWake(QStringLiteral("thông báo hệ thống")); });
    watch_.start();
    applier_.start();
    renewTimer_ = clock_->schedule(times_.renewal, times_.renewal, [this] { applier_.renew(); });
}

void HostPowerManager::stop()
{
    started_ = false;
    // The renewal timer goes first so that no renewal reaches an applier that is being stopped;
    // the applier is stopped last.
    renewTimer_.reset();
    watch_.stop();
    system_->stopWatchingSleep();
    dropSessionHold();
    window_.end();
    applier_.stop();
}

void HostPowerManager::holdAwake(const QString& reason)
{
    // Goes through runOn so that the hold and its observable flag change on this object's thread.
    runOn(this, [this, reason] { takeSessionHold(reason); });
}

void HostPowerManager::releaseAwake()
{
    runOn(this, [this] { dropSessionHold(); });
}

void HostPowerManager::takeSessionHold(const QString& reason)
{
    // Only one hold at a time, so a second call keeps the first reason.
    if (sessionLock_)
        return;
    // holdingAwake_ turns true only inside the callback given to preventSleep, not when the lock
    // object is returned.
    sessionLock_ = system_->preventSleep(reason, [this] {
        change(holdingAwake_, true, &PowerManager::holdingAwakeChanged);
    });
    system_->declareUserActivity();
    window_.end(); // a session takes the awake window's place
}

void HostPowerManager::dropSessionHold()
{
    if (!sessionLock_)
        return;
    // Resetting the lock releases the hold, and the flag is cleared with it.
    sessionLock_.reset();
    change(holdingAwake_, false, &PowerManager::holdingAwakeChanged);
}

void HostPowerManager::callersWaitingChanged(int count)
{
    change(waitingCallers_, count, &PowerManager::waitingCallersChanged);
    // The count is published first, and then the awake window learns of it.
    window_.callersWaiting(count);
}

void HostPowerManager::handleWake(const QString& reason)
{
    // Both the sleep notice and the wake watch may report one wake; isNewWake lets only the first
    // report through.
    if (!watch_.isNewWake())
        return;
    change(lastWake_, clock_->now(), &PowerManager::lastWakeChanged);
    streamLog(QStringLiteral("máy vừa thức dậy (%1)").arg(reason));
    if (onWake_)
        onWake_();
    applier_.requestApply();
    // The window opens after the applier has been asked to reapply. A session hold or a sleep
    // notice ends it again.
    window_.begin();
}

void HostPowerManager::handleWillSleep()
{
    // Logs the next scheduled wake, or a placeholder when none is ahead, before the window closes.
    const std::optional<QDateTime> next = nextWake();
    streamLog(QStringLiteral("máy sắp ngủ — lịch dậy kế tiếp: ")
              + (next ? SlotText::of(*next, zone_) : QStringLiteral("không có")));
    window_.end();
    if (onWillSleep_)
        onWillSleep_();
}

bool HostPowerManager::isScheduleActive() const
{
    // For example, when enabled but on battery with evenOnBattery off, the schedule is not active.
    return settings_.enabled && (settings_.evenOnBattery || isOnACPower());
}

bool HostPowerManager::windowIsWholeDay() const
{
    return settings_.window().isWholeDay();
}

bool HostPowerManager::isOnACPower() const
{
    return tools_.isOnACPower();
}

std::optional<QDateTime> HostPowerManager::nextWake() const
{
    const QDateTime now = clock_->now();
    // Takes the first wake after now; a wake equal to now counts as passed.
    const auto next = std::find_if(scheduledWakes_.begin(), scheduledWakes_.end(),
                                   [&](const QDateTime& wake) { return wake > now; });
    return next == scheduledWakes_.end() ? std::nullopt : std::optional<QDateTime>(*next);
}

QString HostPowerManager::nextWakeText() const
{
    const std::optional<QDateTime> next = nextWake();
    // Shown in the manager's zone as hours and minutes, and empty when no wake is ahead.
    return next ? next->toTimeZone(zone_).toString(QStringLiteral("HH:mm")) : QString();
}

void HostPowerManager::authorizeScheduling()
{
    applier_.authorize();
}

void HostPowerManager::setHasActiveSession(std::function<bool()> hook)
{
    // A null hook becomes one that always answers false, so window_ can always call it.
    hasActiveSession_ = hook ? std::move(hook) : [] { return false; };
}

void HostPowerManager::setOnWake(std::function<void()> hook)
{
    // An empty hook is allowed, because handleWake and handleWillSleep check before calling.
    onWake_ = std::move(hook);
}

void HostPowerManager::setOnWillSleep(std::function<void()> hook)
{
    onWillSleep_ = std::move(hook);
}

} // namespace ryn
