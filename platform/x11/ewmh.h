#pragma once

#include "platform/x11/x_display.h"

#include <QRect>

#include <optional>
#include <vector>

namespace ryn {

// How far a window manager's frame reaches beyond the client window on each side.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// What the window manager publishes about the desktop and its windows (EWMH and ICCCM). Where no
// window manager runs, the answers come from the windows themselves.
class Ewmh {
public:
    explicit Ewmh(XDisplay& display) : display_(display) {}

    XDisplay& display() const { return display_; }

    // A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
    bool windowManagerRunning();

    // The managed application windows, oldest first (_NET_CLIENT_LIST). Without a window manager:
    // the viewable top-level windows that carry WM_CLASS, bottom to top.
    std::vector<XWindow> clientList();
    // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING; the client list without it).
    std::vector<XWindow> stackingOrder();
    // The window that has the focus (_NET_ACTIVE_WINDOW, when it is still a managed window;
    // without a window manager, the top-level window holding the input focus); 0 when none.
    XWindow activeWindow();
    // The desktop minus panels and docks, for the current desktop (_NET_WORKAREA).
    std::optional<QRect> workArea();
    // The window manager hides every window to show the desktop (_NET_SHOWING_DESKTOP).
    bool showingDesktop();

    std::optional<qint32> processId(XWindow window);
    FrameExtents frameExtents(XWindow window);
    bool hasState(XWindow window, const char* state);
    // Minimised: iconic in WM_STATE or hidden in _NET_WM_STATE.
    bool isMinimised(XWindow window);
    // Mapped and shown: neither minimised nor on another desktop.
    bool isViewable(XWindow window);
    // An ordinary application window, on what other platforms call the normal window layer: of
    // type normal or dialog (or untyped) and listed in the task bar; docks, menus, desktop and
    // utility windows are not.
    bool isNormalLayer(XWindow window);
    // The top-level window that contains the given one (itself when it is top-level).
    XWindow topLevelOf(XWindow window);

private:
    XDisplay& display_;
};

} // namespace ryn
