/*
 * Chooses the text shown while waiting for a host that cannot answer. A known wake time wins over
 * any reason; after that come the sleep length, offline, an unknown ID, and a retrying text for
 * anything else. Sleep lengths are rounded down to whole minutes, hours or days.
 */
#include "viewer/client/host_state_text.h"

#include "base/whole_part.h"

namespace ryn {

UserText HostStateText::of(const RelayDialer::HostState& state)
{
    using Why = RelayDialer::HostState::Why;
    // The wake time is shown as local HH:mm whatever state.why says.
    if (state.wakeAt)
        return UserText(QStringLiteral("screen.host.asleepUntil"), {state.wakeAt->toLocalTime().toString(u"HH:mm")});
    switch (state.why) {
    case Why::asleep:
        // A sleep of under 60 s, or of unknown length, gets the plain asleep text.
        if (state.asleepFor && *state.asleepFor >= 60)
            return UserText(QStringLiteral("screen.host.asleepFor"), {sleepDuration(*state.asleepFor)});
        return UserText(QStringLiteral("screen.host.asleep"));
    case Why::offline:
        return UserText(QStringLiteral("screen.host.offline"));
    case Why::unknown:
        return UserText(QStringLiteral("screen.host.unknownID"));
    case Why::unspecified:
        break;
    }
    return UserText(QStringLiteral("screen.host.retrying"));
}

UserText HostStateText::sleepDuration(double seconds)
{
    const qint64 whole = wholePart(seconds);
    const qint64 minutes = whole / 60;
    // Up to 3599 s stays in minutes (59). 7200 s is 120 minutes, shown as 2 hours; 90000 s is 1500
    // minutes, shown as 1 day.
    if (whole <= 3599)
        return UserText(QStringLiteral("common.minutes"), {QString::number(minutes)});
    if (minutes < 1440)
        return UserText(QStringLiteral("common.hours"), {QString::number(minutes / 60)});
    return UserText(QStringLiteral("common.days"), {QString::number(minutes / 1440)});
}

} // namespace ryn
