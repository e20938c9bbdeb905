/*
 * Turns the wake state into the summary's text keys and their arguments. `of` applies the rules in
 * a fixed order, and the first rule that matches decides the result. `parts` gives QML the same
 * thing, reading the state from a map and returning a list of maps.
 */
#include "panel/wake_summary.h"


namespace ryn {

QList<WakeSummary::Part> WakeSummary::of(const State& state)
{
    if (!state.enabled)
        return {{QStringLiteral("wake.off.summary"), {}}};
    if (!state.available)
        return {{QStringLiteral("wake.unavailable"), {}}};
    if (state.needsAuthorization)
        return {{QStringLiteral("wake.needsAuth"), {}}};
    // The holding rule applies only while the schedule is active; holding awake without a schedule
    // falls through to paused on battery.
    if (state.scheduleActive && state.holdingAwake)
        return {{QStringLiteral("wake.holding"), {}}};
    if (state.scheduleActive) {
        // Example: with the schedule active, an interval of 10 and a next wake of "14:30", the
        // result is ("wake.every", [10]) followed by ("wake.next", ["14:30"]).
        QList<Part> parts{{QStringLiteral("wake.every"), {state.intervalMinutes}}};
        if (!state.nextWakeText.isEmpty())
            parts.append({QStringLiteral("wake.next"), {state.nextWakeText}});
        return parts;
    }
    return {{QStringLiteral("wake.pausedBattery"), {}}};
}

QVariantList WakeSummary::parts(const QVariantMap& fields) const
{
    State state;
    state.enabled = fields.value(QStringLiteral("enabled")).toBool();
    // `available` defaults to true when the map lacks it, which matches the State default, so QML
    // may leave it out.
    state.available = fields.value(QStringLiteral("available"), true).toBool();
    state.needsAuthorization = fields.value(QStringLiteral("needsAuthorization")).toBool();
    state.scheduleActive = fields.value(QStringLiteral("scheduleActive")).toBool();
    state.holdingAwake = fields.value(QStringLiteral("holdingAwake")).toBool();
    state.intervalMinutes = fields.value(QStringLiteral("intervalMinutes")).toInt();
    state.nextWakeText = fields.value(QStringLiteral("nextWakeText")).toString();
    QVariantList list;
    for (const Part& part : of(state))
        list << QVariantMap{{QStringLiteral("key"), part.key}, {QStringLiteral("arguments"), part.arguments}};
    return list;
}

} // namespace ryn
