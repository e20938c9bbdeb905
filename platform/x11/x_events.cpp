/*
 * Reads X events from one connection and routes each to a caller's filter or handler, so that a
 * thread waiting for one reply still serves every other event. Both waitFor and drain stop as soon
 * as the connection is marked lost. serverTime is built on waitFor: it makes an empty property
 * append and reads the timestamp from the notice it causes.
 */
#include "platform/x11/x_events.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

namespace ryn {

bool XEvents::waitFor(XDisplay& display, const Filter& wanted, const Handler& other, QDeadlineTimer deadline,
                      XEvent& found)
{
    Display* raw = display.raw();
    while (!display.isLost()) {
        while (XPending(raw) > 0) {
            XEvent event {};
            XNextEvent(raw, &event);
            if (wanted(event)) {
                found = event;
                return true;
            }
            other(event);
        }
        // The deadline is checked only once the queue is empty, so events already received are
        // handled even after it passes. A negative remaining time means no deadline, and poll then
        // blocks until the socket is readable.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return false;
        // Poll only waits for data, and the next XPending reads it; a timeout is caught by the
        // deadline check on the next pass.
        pollfd socket {ConnectionNumber(raw), POLLIN, 0};
        ::poll(&socket, 1, remaining < 0 ? -1 : static_cast<int>(remaining));
    }
    return false;
}

void XEvents::drain(XDisplay& display, const Handler& handler)
{
    Display* raw = display.raw();
    while (!display.isLost() && XPending(raw) > 0) {
        XEvent event {};
        XNextEvent(raw, &event);
        handler(event);
    }
}

unsigned long XEvents::serverTime(XDisplay& display, XWindow window, const Handler& other, QDeadlineTimer deadline)
{
    const XAtom stamp = display.atom("RYN_TIMESTAMP");
    // An append of zero format-8 items changes nothing but still makes the server send
    // PropertyNotify with its current time.
    XChangeProperty(display.raw(), window, stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    const auto stamped = [&](const XEvent& event) {
        return event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == stamp;
    };
    XEvent event {};
    return waitFor(display, stamped, other, deadline, event) ? event.xproperty.time : CurrentTime;
}

int XEvents::descriptor(XDisplay& display)
{
    return ConnectionNumber(display.raw());
}

} // namespace ryn
