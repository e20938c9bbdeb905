/*
 * Runs the wake schedule's work on one serial queue, guarded by a generation counter and an apply
 * flag under a mutex. Each queued task keeps the generation it was queued under and runs only if
 * no stop has raised it since. requestApply also folds repeated requests into the one apply still
 * waiting. An apply checks the alarm and the grant, cancels the stored slots, then either
 * publishes no wakes or plans and sets new ones. It stores the accepted texts in the user defaults
 * so the next apply or stop can cancel them. Results leave as partial updates through the publish
 * callback.
 */
#include "power/schedule_applier.h"

#include "base/stream_log.h"
#include "power/slot_text.h"

namespace ryn {

ScheduleApplier::ScheduleApplier(Parts parts) : parts_(std::move(parts)) {}

bool ScheduleApplier::isCurrent(quint64 generation)
{
    QMutexLocker lock(&mutex_);
    return generation == generation_;
}

void ScheduleApplier::queue(std::function<void()> task)
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        // The generation is read at queuing time, so a stop between this call and the task's turn
        // makes the task skip.
        generation = generation_;
    }
    queue_.async([this, generation, task = std::move(task)] {
        if (isCurrent(generation))
            task();
    });
}

void ScheduleApplier::requestApply()
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        if (applyQueued_)
            return; // the apply still waiting will read the settings as they are when it runs
        applyQueued_ = true;
        generation = generation_;
    }
    queue_.async([this, generation] {
        {
            QMutexLocker lock(&mutex_);
            if (generation != generation_)
                return;
            // The flag is cleared before the apply runs, so a request made during this apply
            // queues one more, and a setting changed mid-apply is not lost.
            applyQueued_ = false;
        }
        apply();
    });
}

void ScheduleApplier::start()
{
    queue([this] {
        const QString interface = parts_.wakeInterface();
        // Wake-on-LAN is switched on only where sudo runs the helper without a password; the
        // reading after it happens either way.
        if (!interface.isEmpty() && parts_.tools.isScheduleAuthorized())
            parts_.tools.switchWakeOnLanOn(interface);
        refreshWakeOnNetwork();
        apply();
    });
}

void ScheduleApplier::renew()
{
    queue([this] {
        apply();
        refreshWakeOnNetwork();
    });
}

void ScheduleApplier::authorize()
{
    queue([this] { grant(); });
}

void ScheduleApplier::stop()
{
    {
        QMutexLocker lock(&mutex_);
        // Raising the generation makes every task queued earlier skip. Clearing the flag lets the
        // next requestApply queue an apply again.
        ++generation_;
        applyQueued_ = false;
    }
    // Queued directly rather than through queue(), so the new generation cannot make it skip; it
    // runs after the task in progress.
    queue_.async([this] {
        cancelStoredSlots();
        parts_.publish({.wakes = QList<QDateTime>()});
    });
}

void ScheduleApplier::apply()
{
    // Without an RTC alarm nothing is cancelled or planned; the card learns that the schedule is
    // unavailable and shows no wakes.
    if (!parts_.tools.isScheduleAvailable()) {
        streamLog(QStringLiteral("lịch dậy: máy không có báo thức RTC để tự dậy"));
        parts_.publish({.available = false,
                        .needsAuthorization = false,
                        .wakes = QList<QDateTime>(),
                        .message = noAlarmMessage});
        return;
    }
    if (!parts_.tools.isScheduleAuthorized()) {
        // Stored wakes stay stored: without the grant they cannot be cancelled yet.
        parts_.publish({.available = true,
                        .needsAuthorization = true,
                        .wakes = QList<QDateTime>(),
                        .message = authorizationMessage});
        return;
    }
    parts_.publish({.available = true, .needsAuthorization = false});
    // Old slots are cancelled before the settings are read, so a disabled schedule or battery
    // power leaves nothing armed.
    cancelStoredSlots();
    const WakeSettings settings = parts_.settings();
    // For example, enabled with evenOnBattery false while on battery: after the cancel, only an
    // empty wake list is published.
    if (!settings.enabled || (!settings.evenOnBattery && !parts_.tools.isOnACPower())) {
        parts_.publish({.wakes = QList<QDateTime>()});
        return;
    }
    setPlan(settings);
}

void ScheduleApplier::setPlan(const WakeSettings& settings)
{
    const QList<PlannedSlot> plan = WakePlanner::plan(settings.window(), parts_.clock.now(), parts_.zone);
    const auto started = parts_.clock.sinceBoot();
    const QString window = QStringLiteral("%1–%2").arg(settings.windowStartHour).arg(settings.windowEndHour);
    streamLog(QStringLiteral("lịch dậy: khung %1, tính được %2 mốc").arg(window).arg(plan.size())
              + (plan.isEmpty() ? QString() : QStringLiteral(", mốc đầu ") + plan.front().text));
    if (plan.isEmpty()) {
        streamLog(QStringLiteral("lịch dậy: KHÔNG có mốc nào trong khung ") + window);
        parts_.publish({.wakes = QList<QDateTime>(),
                        .message = UserText(QStringLiteral("wake.noSlots"),
                                            {QString::number(settings.windowStartHour),
                                             QString::number(settings.windowEndHour)})});
        return;
    }

    QStringList accepted;
    QList<QDateTime> wakes;
    QString failure;
    // Every slot is tried even after a failure. Only the first failure's output is kept for the
    // message, and only accepted slots are published and stored.
    for (const PlannedSlot& slot : plan) {
        const CommandResult result = parts_.tools.addWake(slot);
        if (result.status == 0) {
            accepted << slot.text;
            wakes << slot.at;
        } else if (failure.isEmpty()) {
            failure = result.output.trimmed();
        }
    }

    // Measured on boot time, which setting the wall clock does not move. For example, 6200 ms logs
    // 6.2, which is above 5.0 and adds the extra note.
    const double elapsed = double((parts_.clock.sinceBoot() - started).count()) / 1000.0;
    streamLog(QStringLiteral("đặt %1 mốc mất %2 giây%3")
                  .arg(accepted.size())
                  .arg(elapsed, 0, 'f', 1)
                  .arg(elapsed > 5.0 ? QStringLiteral(" ⚠ sát cửa sổ chờ 8 giây") : QString()));
    // The key is removed when nothing was accepted, so the stored list holds only slots the helper
    // accepted.
    if (accepted.isEmpty())
        parts_.defaults.remove(WakeKeys::scheduledSlots);
    else
        parts_.defaults.setValue(WakeKeys::scheduledSlots, accepted);
    parts_.defaults.sync();
    parts_.publish({.wakes = wakes,
                    .message = failure.isEmpty() ? UserText() : UserText(QStringLiteral("wake.applyFailed"), {failure})});
}

void ScheduleApplier::cancelStoredSlots()
{
    // Each text cancels every wake set under it, both instants of a doubled hour included; the
    // list is then removed so no text is cancelled twice.
    const QStringList stored = parts_.defaults.stringList(WakeKeys::scheduledSlots);
    if (stored.isEmpty())
        return;
    for (const QString& text : stored)
        parts_.tools.cancelWake(text);
    parts_.defaults.remove(WakeKeys::scheduledSlots);
    parts_.defaults.sync();
}

void ScheduleApplier::refreshWakeOnNetwork()
{
    parts_.publish({.wakeOnNetwork = parts_.tools.readWakeOnNetwork(parts_.wakeInterface())});
}

void ScheduleApplier::grant()
{
    const CommandResult result = parts_.tools.installGrant();
    // A zero status is not enough: the grant counts only if sudo then runs the installed helper
    // without a password.
    if (result.status != 0 || !parts_.tools.isScheduleAuthorized()) {
        parts_.publish({.message = UserText(QStringLiteral("wake.grantFailed"), {result.output.trimmed()})});
        return;
    }
    parts_.publish({.needsAuthorization = false, .message = UserText()});
    const QString interface = parts_.wakeInterface();
    if (!interface.isEmpty())
        parts_.tools.switchWakeOnLanOn(interface);
    refreshWakeOnNetwork();
    // A full apply follows the grant, so the schedule is set at once rather than at the next
    // renewal.
    apply();
}

} // namespace ryn
