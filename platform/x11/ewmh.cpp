/*
 * Answers questions about the desktop's windows. When a window manager is running, it reads EWMH
 * properties on the root and on windows; when none is running, it walks the raw X window tree and
 * the input focus. windowManagerRunning chooses that path for clientList, stackingOrder and
 * activeWindow. X requests that can fail on vanished windows run under XErrorTrap, and missing or
 * malformed property values count as absent.
 */
#include "platform/x11/ewmh.h"

#include "platform/x11/x_property.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <iterator>

namespace ryn {

namespace {

// Types that take a window out of the normal layer; isNormalLayer compares each of the window's
// types with these by atom.
const char* const otherWindowTypes[] = {
    "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",         "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_UTILITY",      "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",        "_NET_WM_WINDOW_TYPE_DND",
};

// A missing or empty property gives 0, which stands for no window.
XWindow firstOf(const std::vector<XWindow>& windows)
{
    return windows.empty() ? 0 : windows.front();
}

} // namespace

bool Ewmh::windowManagerRunning()
{
    const XWindow check = firstOf(XProperty::windows(display_, display_.root(), "_NET_SUPPORTING_WM_CHECK"));
    // A stale property outlives a crashed window manager; the check window must name itself.
    return check != 0 && firstOf(XProperty::windows(display_, check, "_NET_SUPPORTING_WM_CHECK")) == check;
}

std::vector<XWindow> Ewmh::clientList()
{
    if (windowManagerRunning())
        return XProperty::windows(display_, display_.root(), "_NET_CLIENT_LIST");
    // Without a window manager, the clients are the root's viewable children that carry a window
    // class.
    std::vector<XWindow> result;
    // Catches errors from children that vanish while they are queried.
    XErrorTrap trap(display_);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_.raw(), display_.root(), &rootReturn, &parent, &children, &count))
        return result;
    for (unsigned int i = 0; i < count; ++i) {
        if (isViewable(children[i]) && XProperty::windowClass(display_, children[i]))
            result.push_back(children[i]);
    }
    // The list XQueryTree returns is released with XFree.
    if (children)
        XFree(children);
    return result;
}

std::vector<XWindow> Ewmh::stackingOrder()
{
    // Without the stacking property, the tree order from clientList stands in for it.
    if (!windowManagerRunning())
        return clientList();
    return XProperty::windows(display_, display_.root(), "_NET_CLIENT_LIST_STACKING");
}

XWindow Ewmh::activeWindow()
{
    if (windowManagerRunning()) {
        // openbox leaves a closed window there when no other one takes the focus.
        const XWindow active = firstOf(XProperty::windows(display_, display_.root(), "_NET_ACTIVE_WINDOW"));
        const std::vector<XWindow> clients = clientList();
        // Only a window still in the client list counts as active.
        return std::find(clients.begin(), clients.end(), active) != clients.end() ? active : 0;
    }
    // A failed XGetInputFocus is caught here and gives 0 below instead of an error.
    XErrorTrap trap(display_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_.raw(), &focus, &revert);
    // PointerRoot (1) and None (0) name no window.
    if (trap.failed() || focus <= PointerRoot || focus == display_.root())
        return 0;
    // The focus may sit on a child of an application window, so the walk climbs to its top-level
    // window.
    return topLevelOf(focus);
}

std::optional<QRect> Ewmh::workArea()
{
    const auto area = XProperty::cardinals(display_, display_.root(), "_NET_WORKAREA");
    if (!area || area->size() < 4)
        return std::nullopt;
    const auto desktop = XProperty::cardinals(display_, display_.root(), "_NET_CURRENT_DESKTOP");
    // Picks the current desktop's four numbers; a desktop past the end falls back to the first.
    // Example: desktop 2 needs 12 values, so a list of 8 uses index 0.
    size_t index = desktop && !desktop->empty() ? desktop->front() : 0;
    if (4 * index + 4 > area->size())
        index = 0;
    const quint32* values = area->data() + 4 * index;
    const QRect rect(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                     static_cast<int>(values[3]));
    // A zero width or height gives no work area.
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

bool Ewmh::showingDesktop()
{
    const auto showing = XProperty::cardinals(display_, display_.root(), "_NET_SHOWING_DESKTOP");
    return showing && !showing->empty() && showing->front() == 1;
}

std::optional<qint32> Ewmh::processId(XWindow window)
{
    const auto pid = XProperty::cardinals(display_, window, "_NET_WM_PID");
    // 0 and values beyond qint32's range are not taken as process ids.
    if (!pid || pid->empty() || pid->front() == 0 || pid->front() > 0x7fffffff)
        return std::nullopt;
    return static_cast<qint32>(pid->front());
}

FrameExtents Ewmh::frameExtents(XWindow window)
{
    const auto values = XProperty::cardinals(display_, window, "_NET_FRAME_EXTENTS");
    if (!values || values->size() < 4)
        return {};
    // Extents beyond any screen are nonsense from a confused client; they count as none.
    constexpr quint32 limit = 4096;
    if (std::any_of(values->begin(), values->begin() + 4, [](quint32 v) { return v > limit; }))
        return {};
    // The four values are taken in property order, which EWMH defines as left, right, top, bottom.
    return {static_cast<int>((*values)[0]), static_cast<int>((*values)[1]), static_cast<int>((*values)[2]),
            static_cast<int>((*values)[3])};
}

bool Ewmh::hasState(XWindow window, const char* state)
{
    const std::vector<XAtom> states = XProperty::atoms(display_, window, "_NET_WM_STATE");
    // The state name is interned as an atom and looked up among the window's states.
    return std::find(states.begin(), states.end(), display_.atom(state)) != states.end();
}

bool Ewmh::isMinimised(XWindow window)
{
    // Either ICCCM's iconic WM_STATE or EWMH's hidden state counts as minimised.
    return XProperty::wmState(display_, window) == static_cast<quint32>(IconicState)
        || hasState(window, "_NET_WM_STATE_HIDDEN");
}

bool Ewmh::isViewable(XWindow window)
{
    XErrorTrap trap(display_);
    XWindowAttributes attributes {};
    const Status status = XGetWindowAttributes(display_.raw(), window, &attributes);
    // A window that vanished raises an X error and counts as not viewable.
    return !trap.failed() && status != 0 && attributes.map_state == IsViewable;
}

bool Ewmh::isNormalLayer(XWindow window)
{
    if (hasState(window, "_NET_WM_STATE_SKIP_TASKBAR"))
        return false;
    // The types come in the client's order of preference; the first standard one counts, and a
    // window with none is a normal one.
    for (XAtom type : XProperty::atoms(display_, window, "_NET_WM_WINDOW_TYPE")) {
        // Normal and dialog windows are in the normal layer; a type in neither list is passed over
        // so that the next type can decide.
        if (type == display_.atom("_NET_WM_WINDOW_TYPE_NORMAL") || type == display_.atom("_NET_WM_WINDOW_TYPE_DIALOG"))
            return true;
        const auto isOther = [&](const char* name) { return type == display_.atom(name); };
        if (std::any_of(std::begin(otherWindowTypes), std::end(otherWindowTypes), isOther))
            return false;
    }
    return true;
}

XWindow Ewmh::topLevelOf(XWindow window)
{
    XErrorTrap trap(display_);
    // Window trees are shallow; the bound only guards against a server that lies.
    for (int depth = 0; depth < 64 && window != 0; ++depth) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_.raw(), window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        // A window whose parent is the root is the top-level one.
        if (parent == rootReturn)
            return window;
        window = parent;
    }
    // Still climbing after 64 steps gives no window.
    return 0;
}

} // namespace ryn
