/*
 * Finds viewable top-level windows with a given _NET_WM_NAME and returns their client areas in
 * root coordinates. It takes the window manager's _NET_CLIENT_LIST when that is non-empty, and the
 * root window's children otherwise.
 */
#include "platform/x11/shown_windows.h"

#include "platform/x11/x_property.h"

#include <X11/Xlib.h>

#include <vector>

namespace ryn {

namespace {

std::vector<XWindow> topLevelWindows(XDisplay& display)
{
    std::vector<XWindow> listed = XProperty::windows(display, display.root(), "_NET_CLIENT_LIST");
    // An empty list, including one no window manager has set, falls through to the window tree.
    if (!listed.empty())
        return listed;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display.raw(), display.root(), &root, &parent, &children, &count))
        return {};
    std::vector<XWindow> windows(children, children + count);
    // XQueryTree allocates the child list, so it is copied before XFree.
    XFree(children);
    return windows;
}

} // namespace

QList<QRect> shownWindowsTitled(XDisplay& display, const QString& title)
{
    QList<QRect> shown;
    for (const XWindow window : topLevelWindows(display)) {
        XWindowAttributes attributes{};
        // Windows whose attributes cannot be read, that are not viewable, or whose title differs
        // are skipped.
        if (!XGetWindowAttributes(display.raw(), window, &attributes) || attributes.map_state != IsViewable
            || XProperty::text(display, window, "_NET_WM_NAME") != title)
            continue;
        int x = 0;
        int y = 0;
        Window child = 0;
        // Translating the origin gives the position on the root even when the window sits inside a
        // frame, where the attributes' x and y would be relative to that frame.
        XTranslateCoordinates(display.raw(), window, display.root(), 0, 0, &x, &y, &child);
        shown << QRect(x, y, attributes.width, attributes.height);
    }
    return shown;
}

} // namespace ryn
