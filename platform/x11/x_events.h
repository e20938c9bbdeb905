#pragma once

#include "platform/x11/x_display.h"

#include <QDeadlineTimer>

#include <functional>

union _XEvent;

namespace ryn {

// Reading a connection's events for code that must keep serving other clients while it waits for
// one answer (the selection protocol: an owner asked for its text may itself be asking us).
struct XEvents {
    using Handler = std::function<void(_XEvent&)>;
    using Filter = std::function<bool(const _XEvent&)>;

    // Reads events until `wanted` accepts one, which is copied to `found`; every other event goes to
    // `other` meanwhile. False when the deadline passes or the connection is lost.
    static bool waitFor(XDisplay& display, const Filter& wanted, const Handler& other, QDeadlineTimer deadline,
                        _XEvent& found);
    // Hands every event already received, or waiting on the socket, to `handler`; never blocks.
    static void drain(XDisplay& display, const Handler& handler);
    // The descriptor of the connection, for a notifier that wakes its thread when events arrive.
    static int descriptor(XDisplay& display);
    // The server's time now, as the selection requests want it: read from the notice of an empty
    // append to a property of `window`, which must select property changes. 0 (the protocol's
    // "current time") when no notice comes before the deadline.
    static unsigned long serverTime(XDisplay& display, XWindow window, const Handler& other, QDeadlineTimer deadline);
};

} // namespace ryn
