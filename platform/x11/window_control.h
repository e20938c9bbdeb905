#pragma once

#include "platform/x11/ewmh.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <chrono>
#include <optional>

namespace ryn {

// Reads and changes top-level windows of other applications the way a pager does: by requests to
// the window manager (EWMH), or directly through Xlib where none runs. Positions and sizes are
// those of the window's frame, decorations included, in root-window coordinates.
//
// Requests return 0 when the X server took them and an X error code otherwise (a vanished window
// gives BadWindow). A window manager applies requests later and may adjust them; callers that
// need the outcome read the geometry back, waiting with a `Watch`.
//
// What moving a window onto another display uses is virtual, so that a test can stand in for a
// window that refuses to move.
class WindowControl {
public:
    explicit WindowControl(Ewmh& ewmh) : ewmh_(ewmh), display_(ewmh.display()) {}
    virtual ~WindowControl() = default;

    WindowControl(const WindowControl&) = delete;
    WindowControl& operator=(const WindowControl&) = delete;

    std::optional<QRect> frame(XWindow window);
    virtual bool isFullScreen(XWindow window);

    virtual int setPosition(XWindow window, QPoint position);
    virtual int setSize(XWindow window, QSize size);
    int setFrame(XWindow window, QRect frame);
    virtual int raise(XWindow window);
    virtual int leaveFullScreen(XWindow window);
    bool isMaximised(XWindow window);
    // Window managers keep a maximised window where it is; it must leave that state to move.
    int leaveMaximised(XWindow window);
    int activate(XWindow window);
    int unminimise(XWindow window);
    // Adds or removes one or two _NET_WM_STATE states: through the window manager while it
    // manages the window, in the window's own property otherwise (a window not shown yet takes
    // the states it has when it is mapped).
    int setStates(XWindow window, bool on, const char* first, const char* second = nullptr);
    // Asks the application to close the window (WM_DELETE_WINDOW); never kills it.
    int close(XWindow window);
    // Asks the window manager to minimise the window (ICCCM's WM_CHANGE_STATE to iconic); without a
    // window manager nothing carries the request out.
    int minimise(XWindow window);
    // Has the X server end the connection of the application that made the window (XKillClient):
    // every window of that connection goes with it, and the application as a rule ends.
    int killClient(XWindow window);
    // Asks the window manager to hide every window and show the desktop, or to bring them back.
    int showDesktop(bool show);

    // Follows one window's changes while it lives, so that a caller can wait for the window
    // manager to carry out a request. It starts from a clean slate: changes reported before it
    // are dropped, and so are those left unread when it ends.
    class Watch {
    public:
        Watch(WindowControl& control, XWindow window);
        ~Watch();

        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // Each waits at most `timeout` for the next change: of the window's geometry, or of one
        // of its properties. False when none came, as when the window manager left the window as
        // it was.
        bool waitForConfigure(std::chrono::milliseconds timeout);
        bool waitForProperty(const char* name, std::chrono::milliseconds timeout);

    private:
        bool waitFor(int type, XAtom property, std::chrono::milliseconds timeout);

        XDisplay& display_;
        XWindow window_;
    };

private:
    int moveResize(XWindow window, std::optional<QPoint> position, std::optional<QSize> size);
    int sendToWindowManager(XWindow window, const char* messageType, long l0, long l1 = 0, long l2 = 0,
                            long l3 = 0, long l4 = 0);
    int checkAlive(XWindow window);
    int removeStates(XWindow window, const char* first, const char* second);

    Ewmh& ewmh_;
    XDisplay& display_;
};

} // namespace ryn
