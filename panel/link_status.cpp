/*
 * Maps the relay link's state to a text key and a tone, reading a null or destroyed link as off.
 * setRelay swaps the one status connection, and the status handler emits changed only when the
 * state actually moves, so statuses that keep the same state stay quiet.
 */
#include "panel/link_status.h"

namespace ryn {

LinkStatus::LinkStatus(QObject* parent) : QObject(parent) {}

void LinkStatus::setRelay(RelayLink* relay)
{
    if (relay == relay_)
        return;
    // Drops every connection from the old link to this object, so it can no longer trigger changed
    // here.
    if (relay_)
        disconnect(relay_, nullptr, this, nullptr);
    relay_ = relay;
    if (relay) {
        connect(relay, &RelayLink::statusChanged, this, [this] {
            const RelayLink::State now = state();
            if (now == shown_)
                return;
            shown_ = now;
            emit changed();
        });
    }
    shown_ = state();
    emit changed();
}

QString LinkStatus::textKey() const
{
    switch (state()) {
    case RelayLink::State::connecting:
        return QStringLiteral("status.connecting");
    case RelayLink::State::online:
        return QStringLiteral("status.online");
    case RelayLink::State::failed:
        return QStringLiteral("status.failed");
    case RelayLink::State::off:
        break;
    }
    return QStringLiteral("status.offline");
}

LinkStatus::Tone LinkStatus::tone() const
{
    switch (state()) {
    case RelayLink::State::connecting:
        return Warning;
    case RelayLink::State::online:
        return Good;
    case RelayLink::State::failed:
        return Bad;
    case RelayLink::State::off:
        break;
    }
    return Neutral;
}

} // namespace ryn
