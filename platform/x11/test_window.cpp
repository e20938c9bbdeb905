/*
 * Creates a top-level X window that a test passes off as another application's window, described
 * by a Spec. The constructor sets its class, size hints, the WM_DELETE_WINDOW protocol, and an
 * optional pid and window types. `show` and `minimise` request a change, then poll through Ewmh
 * until it is visible. Each property setter replaces the whole property and syncs, so later
 * readers see it. `closeRequested` scans the queue for delete messages.
 */
#include "platform/x11/test_window.h"

#include "platform/x11/ewmh.h"
#include "platform/x11/x_property.h"

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ryn {

namespace {

constexpr int waitMs = 10000;

void setWindowsOn(XDisplay& display, XWindow target, const char* property, const std::vector<XWindow>& windows)
{
    XChangeProperty(display.raw(), target, display.atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(windows.data()), static_cast<int>(windows.size()));
    // XSync makes the new value visible to other clients before this returns.
    XSync(display.raw(), False);
}

} // namespace

TestWindow::TestWindow(XDisplay& display, const Spec& spec) : display_(display)
{
    Display* raw = display_.raw();
    XSetWindowAttributes attributes {};
    attributes.background_pixel = WhitePixel(raw, DefaultScreen(raw));
    attributes.event_mask = StructureNotifyMask;
    window_ = XCreateWindow(raw, display_.root(), spec.geometry.x(), spec.geometry.y(),
                            static_cast<unsigned>(spec.geometry.width()), static_cast<unsigned>(spec.geometry.height()),
                            0, CopyFromParent, InputOutput, nullptr, CWBackPixel | CWEventMask, &attributes);

    // WM_CLASS is the instance and then the class, each NUL-terminated; the defaults give
    // "testapp", NUL, "TestApp", NUL, which is 16 bytes.
    QByteArray classHint = spec.instance + '\0' + spec.className + '\0';
    XChangeProperty(raw, window_, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(classHint.constData()), static_cast<int>(classHint.size()));
    XSizeHints hints {};
    // USPosition|USSize mark the geometry as user-chosen; PSize alone gives only a program-chosen
    // size and leaves placement to the manager.
    hints.flags = spec.userPosition ? (USPosition | USSize) : PSize;
    hints.x = spec.geometry.x();
    hints.y = spec.geometry.y();
    hints.width = spec.geometry.width();
    hints.height = spec.geometry.height();
    XSetWMNormalHints(raw, window_, &hints);
    Atom deleteWindow = display_.atom("WM_DELETE_WINDOW");
    // With WM_DELETE_WINDOW declared, a close arrives as a ClientMessage that `closeRequested` can
    // see.
    XSetWMProtocols(raw, window_, &deleteWindow, 1);
    if (spec.pid)
        setCardinals("_NET_WM_PID", {*spec.pid});
    if (!spec.types.empty())
        setAtoms("_NET_WM_WINDOW_TYPE", spec.types);
    XSync(raw, False);
}

TestWindow::~TestWindow()
{
    XErrorTrap trap(display_);
    XDestroyWindow(display_.raw(), window_);
}

bool TestWindow::show(int timeoutMs)
{
    XMapWindow(display_.raw(), window_);
    XSync(display_.raw(), False);
    Ewmh ewmh(display_);
    // Whether a window manager runs is checked once, before waiting.
    const bool managed = ewmh.windowManagerRunning();
    return QTest::qWaitFor(
        [&] {
            if (!ewmh.isViewable(window_))
                return false;
            // Without a window manager, being viewable is enough.
            if (!managed)
                return true;
            const std::vector<XWindow> clients = ewmh.clientList();
            // With a window manager, the window must also be in its client list and carry
            // _NET_FRAME_EXTENTS, which marks it as framed.
            return std::find(clients.begin(), clients.end(), window_) != clients.end()
                && XProperty::cardinals(display_, window_, "_NET_FRAME_EXTENTS").has_value();
        },
        timeoutMs);
}

void TestWindow::setCardinals(const char* property, const std::vector<long>& values)
{
    XChangeProperty(display_.raw(), window_, display_.atom(property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(display_.raw(), False);
}

void TestWindow::setAtoms(const char* property, const std::vector<QByteArray>& names)
{
    std::vector<long> atoms;
    for (const QByteArray& name : names)
        atoms.push_back(static_cast<long>(display_.atom(name.constData())));
    // Each name is interned and stored as a 32-bit ATOM list, in the given order.
    XChangeProperty(display_.raw(), window_, display_.atom(property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(display_.raw(), False);
}

void TestWindow::setWindows(const char* property, const std::vector<XWindow>& windows)
{
    setWindowsOn(display_, window_, property, windows);
}

void TestWindow::setRootWindows(XDisplay& display, const char* property, const std::vector<XWindow>& windows)
{
    setWindowsOn(display, display.root(), property, windows);
}

void TestWindow::setText(const char* property, const QByteArray& utf8)
{
    // The bytes are stored as-is with type UTF8_STRING, so no encoding conversion happens.
    XChangeProperty(display_.raw(), window_, display_.atom(property), display_.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.constData()), static_cast<int>(utf8.size()));
    XSync(display_.raw(), False);
}

bool TestWindow::minimise()
{
    Display* raw = display_.raw();
    // XIconifyWindow asks the window manager to minimise the window.
    XIconifyWindow(raw, window_, DefaultScreen(raw));
    XSync(raw, False);
    Ewmh ewmh(display_);
    // The window manager marks the window and unmaps it in either order.
    return QTest::qWaitFor([&] { return ewmh.isMinimised(window_) && !ewmh.isViewable(window_); }, waitMs);
}

bool TestWindow::closeRequested()
{
    XEvent event;
    // Every ClientMessage for this window is removed from the queue as it is checked, including
    // ones that are not delete requests.
    while (XCheckTypedWindowEvent(display_.raw(), window_, ClientMessage, &event)) {
        if (event.xclient.message_type == display_.atom("WM_PROTOCOLS")
            && static_cast<XAtom>(event.xclient.data.l[0]) == display_.atom("WM_DELETE_WINDOW"))
            return true;
    }
    return false;
}

QRect TestWindow::clientGeometry()
{
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0;
    int y = 0;
    XGetWindowAttributes(display_.raw(), window_, &attributes);
    // Translating the origin to the root gives the on-screen position, while the attributes give
    // the size.
    XTranslateCoordinates(display_.raw(), window_, display_.root(), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

} // namespace ryn
