/*
 * Wraps each event in a task for the server's thread that locks the weak handle there, so an event
 * is dropped when the handle has gone by the time the task runs. A default-built EventsToServer
 * has no way to post and tells nothing.
 */
#include "tools/pairing-server/connection_events.h"

namespace ryn::pairing_server {

void EventsToServer::forwarded(const QHostAddress& address, quint16 port)
{
    tell([address, port](ConnectionEvents& events) {
        if (events.forwarded)
            events.forwarded(address, port);
    });
}

void EventsToServer::opened()
{
    tell([](ConnectionEvents& events) {
        if (events.opened)
            events.opened();
    });
}

void EventsToServer::message(QByteArray bytes, bool text, RelayHoldPtr hold, std::function<void()> handled)
{
    // With no way to post, the message is not told, but `handled` still runs, at once and on the
    // calling thread, so whoever waits on it is not left waiting.
    if (!post_)
        return handled();
    post_([events = events_, bytes = std::move(bytes), text, hold = std::move(hold), handled = std::move(handled)] {
        // The callback itself is checked as well, since any function in ConnectionEvents may be
        // left empty.
        if (const auto alive = events.lock(); alive && alive->message)
            alive->message(bytes, text, hold);
        handled();
    });
}

void EventsToServer::drained()
{
    tell([](ConnectionEvents& events) {
        if (events.drained)
            events.drained();
    });
}

void EventsToServer::gone()
{
    tell([](ConnectionEvents& events) {
        if (events.gone)
            events.gone();
    });
}

void EventsToServer::tell(std::function<void(ConnectionEvents&)> event)
{
    if (!post_)
        return;
    // The lock happens when the task runs on the server's thread, not when it is posted.
    post_([events = events_, event = std::move(event)] {
        if (const auto alive = events.lock())
            event(*alive);
    });
}

} // namespace ryn::pairing_server
