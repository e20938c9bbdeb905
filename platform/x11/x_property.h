#pragma once

#include "platform/x11/x_display.h"

#include <QString>

#include <optional>
#include <vector>

namespace ryn {

// The instance and class names of WM_CLASS ("xterm", "XTerm").
struct WindowClass {
    QString instance;
    QString className;
};

// Reads window properties that other clients set. Their values are untrusted: a property of the
// wrong type or format reads as absent, a vanished window reads as absent, and no value is ever
// read past a generous size limit.
struct XProperty {
    // 32-bit values of type CARDINAL (_NET_WM_PID, _NET_FRAME_EXTENTS, _NET_WORKAREA, ...).
    static std::optional<std::vector<quint32>> cardinals(XDisplay& display, XWindow window, const char* name);
    // Values of type WINDOW (_NET_CLIENT_LIST, _NET_ACTIVE_WINDOW, ...); empty when absent.
    static std::vector<XWindow> windows(XDisplay& display, XWindow window, const char* name);
    // Values of type ATOM (_NET_WM_STATE, _NET_WM_WINDOW_TYPE, WM_PROTOCOLS); empty when absent.
    static std::vector<XAtom> atoms(XDisplay& display, XWindow window, const char* name);
    // A UTF8_STRING text (_NET_WM_NAME).
    static std::optional<QString> text(XDisplay& display, XWindow window, const char* name);
    static std::optional<WindowClass> windowClass(XDisplay& display, XWindow window);
    // The ICCCM state in WM_STATE (1 normal, 3 iconic), set by the window manager.
    static std::optional<quint32> wmState(XDisplay& display, XWindow window);
};

} // namespace ryn
