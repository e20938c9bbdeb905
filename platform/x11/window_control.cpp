/*
 * Carries out pager-style requests on other applications' windows. Most requests first check with
 * a round trip that the window still exists. Then they either send an EWMH client message to the
 * root window for the window manager, or, when none runs, change the window directly through Xlib.
 * Direct Xlib calls run under an XErrorTrap, whose error code is what the request returns.
 * Geometry combines the window's own X attributes with the frame extents the window manager
 * reports. Watch selects events on one window and blocks on the connection's socket until a
 * matching event is queued or a deadline passes.
 */
#include "platform/x11/window_control.h"

#include "platform/x11/x_property.h"

#include <QDeadlineTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <array>

namespace ryn {

namespace {

// EWMH source indication: the request comes from a pager, which window managers obey without
// applying focus-stealing prevention.
constexpr long sourcePager = 2;
// These are the action values of the first data field of an EWMH _NET_WM_STATE message.
constexpr long stateRemove = 0;
constexpr long stateAdd = 1;

// Builds a 32-bit-format ClientMessage whose five longs are the message's data. The caller picks
// the destination and the event mask when sending it.
XEvent clientMessage(XWindow window, XAtom type, std::array<long, 5> data)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    return event;
}

} // namespace

// The window's origin is translated into root coordinates, and the X border is subtracted. The
// frame extents are added only when a window manager runs. For example, a window at (100, 50) of
// 800×600 with border 1 gives (99, 49, 802×602). Extents of left 2, top 30, right 2 and bottom 2
// then make it (97, 19, 806×634).
std::optional<QRect> WindowControl::frame(XWindow window)
{
    XErrorTrap trap(display_);
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display_.raw(), window, &attributes)
        || !XTranslateCoordinates(display_.raw(), window, display_.root(), 0, 0, &x, &y, &child) || trap.failed())
        return std::nullopt;
    const int border = attributes.border_width;
    QRect rect(x - border, y - border, attributes.width + 2 * border, attributes.height + 2 * border);
    if (ewmh_.windowManagerRunning()) {
        const FrameExtents e = ewmh_.frameExtents(window);
        rect.adjust(-e.left, -e.top, e.right, e.bottom);
    }
    return rect;
}

bool WindowControl::isFullScreen(XWindow window)
{
    return ewmh_.hasState(window, "_NET_WM_STATE_FULLSCREEN");
}

int WindowControl::setPosition(XWindow window, QPoint position)
{
    return moveResize(window, position, std::nullopt);
}

int WindowControl::setSize(XWindow window, QSize size)
{
    return moveResize(window, std::nullopt, size);
}

int WindowControl::setFrame(XWindow window, QRect frame)
{
    return moveResize(window, frame.topLeft(), frame.size());
}

int WindowControl::moveResize(XWindow window, std::optional<QPoint> position, std::optional<QSize> size)
{
    if (const int error = checkAlive(window))
        return error;
    const bool managed = ewmh_.windowManagerRunning();
    QSize client;
    if (size) {
        // The request sizes the client window; the frame adds the decorations around it.
        const FrameExtents e = managed ? ewmh_.frameExtents(window) : FrameExtents {};
        // The requested frame size is turned into a client size by subtracting the decorations.
        // Each side is kept at least 1, because X refuses windows of zero size. For example, a
        // frame of 800×600 with extents 2, 2, 30 and 2 asks for 796×568.
        client = QSize(std::max(1, size->width() - e.left - e.right), std::max(1, size->height() - e.top - e.bottom));
    }
    if (managed) {
        // With north-west gravity the position is that of the frame's outer top-left corner.
        long flags = NorthWestGravity | (sourcePager << 12);
        if (position)
            flags |= (1L << 8) | (1L << 9);
        if (size)
            flags |= (1L << 10) | (1L << 11);
        return sendToWindowManager(window, "_NET_MOVERESIZE_WINDOW", flags, position ? position->x() : 0,
                                   position ? position->y() : 0, client.width(), client.height());
    }
    // With no window manager there is no frame, so the position and size apply to the X window
    // itself.
    XErrorTrap trap(display_);
    XWindowChanges changes {};
    unsigned int mask = 0;
    if (position) {
        changes.x = position->x();
        changes.y = position->y();
        mask |= CWX | CWY;
    }
    if (size) {
        changes.width = client.width();
        changes.height = client.height();
        mask |= CWWidth | CWHeight;
    }
    XConfigureWindow(display_.raw(), window, mask, &changes);
    return trap.errorCode();
}

int WindowControl::raise(XWindow window)
{
    if (const int error = checkAlive(window))
        return error;
    if (ewmh_.windowManagerRunning())
        return sendToWindowManager(window, "_NET_RESTACK_WINDOW", sourcePager, 0, Above);
    XErrorTrap trap(display_);
    XRaiseWindow(display_.raw(), window);
    return trap.errorCode();
}

int WindowControl::leaveFullScreen(XWindow window)
{
    return removeStates(window, "_NET_WM_STATE_FULLSCREEN", nullptr);
}

bool WindowControl::isMaximised(XWindow window)
{
    return ewmh_.hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") || ewmh_.hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

int WindowControl::leaveMaximised(XWindow window)
{
    return removeStates(window, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
}

int WindowControl::removeStates(XWindow window, const char* first, const char* second)
{
    if (const int error = checkAlive(window))
        return error;
    // Without a window manager no window has these states.
    if (!ewmh_.windowManagerRunning())
        return 0;
    // The data fields are the action, the first state atom, the second atom or 0 when there is
    // none, and the source indication.
    return sendToWindowManager(window, "_NET_WM_STATE", stateRemove, static_cast<long>(display_.atom(first)),
                               second ? static_cast<long>(display_.atom(second)) : 0, sourcePager);
}

int WindowControl::setStates(XWindow window, bool on, const char* first, const char* second)
{
    XErrorTrap trap(display_);
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display_.raw(), window, &attributes) || trap.failed())
        return trap.errorCode();
    // Only a mapped window under a running window manager gets the message. Otherwise the property
    // is rewritten directly. Each named state is removed first, so turning a state on never adds
    // it twice.
    if (attributes.map_state != IsUnmapped && ewmh_.windowManagerRunning())
        return sendToWindowManager(window, "_NET_WM_STATE", on ? stateAdd : stateRemove,
                                   static_cast<long>(display_.atom(first)),
                                   second ? static_cast<long>(display_.atom(second)) : 0, sourcePager);
    std::vector<XAtom> states = XProperty::atoms(display_, window, "_NET_WM_STATE");
    for (const char* name : {first, second}) {
        if (!name)
            continue;
        const XAtom state = display_.atom(name);
        states.erase(std::remove(states.begin(), states.end(), state), states.end());
        if (on)
            states.push_back(state);
    }
    XChangeProperty(display_.raw(), window, display_.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    return trap.errorCode();
}

int WindowControl::activate(XWindow window)
{
    if (const int error = checkAlive(window))
        return error;
    if (ewmh_.windowManagerRunning())
        return sendToWindowManager(window, "_NET_ACTIVE_WINDOW", sourcePager, CurrentTime,
                                   static_cast<long>(ewmh_.activeWindow()));
    XErrorTrap trap(display_);
    XMapRaised(display_.raw(), window);
    XSetInputFocus(display_.raw(), window, RevertToParent, CurrentTime);
    return trap.errorCode();
}

int WindowControl::unminimise(XWindow window)
{
    // ICCCM: mapping an iconic window asks for its normal state; a window manager receives the
    // request and restores the window, without a window manager the map itself shows it.
    XErrorTrap trap(display_);
    XMapWindow(display_.raw(), window);
    return trap.errorCode();
}

int WindowControl::close(XWindow window)
{
    if (const int error = checkAlive(window))
        return error;
    if (ewmh_.windowManagerRunning())
        return sendToWindowManager(window, "_NET_CLOSE_WINDOW", CurrentTime, sourcePager);
    const XAtom deleteWindow = display_.atom("WM_DELETE_WINDOW");
    XErrorTrap trap(display_);
    Atom* protocols = nullptr;
    int count = 0;
    bool polite = false;
    if (XGetWMProtocols(display_.raw(), window, &protocols, &count)) {
        polite = std::find(protocols, protocols + count, deleteWindow) != protocols + count;
        XFree(protocols);
    }
    // A window that does not take part in the close protocol is left alone rather than killed.
    if (!polite)
        return trap.errorCode();
    // This is the WM_PROTOCOLS message carrying WM_DELETE_WINDOW and a timestamp. It is sent to
    // the window itself with an empty event mask, so it goes to the client that created the
    // window.
    XEvent event = clientMessage(window, display_.atom("WM_PROTOCOLS"), {static_cast<long>(deleteWindow), CurrentTime});
    XSendEvent(display_.raw(), window, False, NoEventMask, &event);
    return trap.errorCode();
}

int WindowControl::minimise(XWindow window)
{
    if (const int error = checkAlive(window))
        return error;
    // The window manager hides the window and says so itself (WM_STATE, _NET_WM_STATE_HIDDEN);
    // EWMH leaves _NET_WM_STATE_HIDDEN to it.
    return sendToWindowManager(window, "WM_CHANGE_STATE", IconicState);
}

int WindowControl::killClient(XWindow window)
{
    if (const int error = checkAlive(window))
        return error;
    XErrorTrap trap(display_);
    XKillClient(display_.raw(), window);
    return trap.errorCode();
}

int WindowControl::showDesktop(bool show)
{
    // The root window is the message's window, because showing the desktop concerns the whole
    // screen, not one window.
    return sendToWindowManager(display_.root(), "_NET_SHOWING_DESKTOP", show ? 1 : 0);
}

WindowControl::Watch::Watch(WindowControl& control, XWindow window) : display_(control.display_), window_(window)
{
    XErrorTrap trap(display_);
    // XSelectInput replaces this connection's earlier event mask on the window, so only these two
    // kinds of event are followed.
    XSelectInput(display_.raw(), window_, StructureNotifyMask | PropertyChangeMask);
    // This connection reads events only here: the queue can be emptied whole.
    XSync(display_.raw(), True);
}

WindowControl::Watch::~Watch()
{
    XErrorTrap trap(display_);
    XSelectInput(display_.raw(), window_, NoEventMask);
    XSync(display_.raw(), True);
}

bool WindowControl::Watch::waitForConfigure(std::chrono::milliseconds timeout)
{
    return waitFor(ConfigureNotify, 0, timeout);
}

bool WindowControl::Watch::waitForProperty(const char* name, std::chrono::milliseconds timeout)
{
    return waitFor(PropertyNotify, display_.atom(name), timeout);
}

// Each pass takes the queued events of the wanted type for this window. Property changes of other
// properties are consumed and skipped. Then the pass sleeps on the socket for at most the time
// left before looking again. The loop ends when a match comes, the deadline passes, or the display
// is lost.
bool WindowControl::Watch::waitFor(int type, XAtom property, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    XEvent event;
    while (!display_.isLost()) {
        while (XCheckTypedWindowEvent(display_.raw(), window_, type, &event)) {
            if (type != PropertyNotify || event.xproperty.atom == property)
                return true;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        // poll wakes when the socket becomes readable or the time runs out. The next pass's
        // XCheckTypedWindowEvent then reads whatever arrived.
        pollfd descriptor {ConnectionNumber(display_.raw()), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(remaining));
    }
    return false;
}

int WindowControl::sendToWindowManager(XWindow window, const char* messageType, long l0, long l1, long l2, long l3,
                                       long l4)
{
    XErrorTrap trap(display_);
    XEvent event = clientMessage(window, display_.atom(messageType), {l0, l1, l2, l3, l4});
    // The message goes to the root window with the substructure masks, where the window manager
    // listens for such requests. The window it concerns travels in the event's window field.
    XSendEvent(display_.raw(), display_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return trap.errorCode();
}

// XGetWindowAttributes is a round trip, so a window that is gone yields BadWindow here, and a
// window that exists yields 0.
int WindowControl::checkAlive(XWindow window)
{
    XErrorTrap trap(display_);
    XWindowAttributes attributes {};
    XGetWindowAttributes(display_.raw(), window, &attributes);
    return trap.errorCode();
}

} // namespace ryn
