#pragma once

#include "platform/x11/ewmh.h"
#include "platform/x11/window_control.h"
#include "platform/x11/x_property.h"

#include <QString>

namespace ryn::test {

// The window of that title, or 0.
inline XWindow windowTitled(XDisplay& display, const QString& title)
{
    for (const XWindow window : Ewmh(display).clientList()) {
        if (XProperty::text(display, window, "_NET_WM_NAME") == title)
            return window;
    }
    return 0;
}

// Asks the program whose window that is to close it, as its close button does.
inline bool closeWindow(XDisplay& display, const QString& title)
{
    Ewmh ewmh(display);
    const XWindow window = windowTitled(display, title);
    return window && WindowControl(ewmh).close(window) == 0;
}

} // namespace ryn::test
