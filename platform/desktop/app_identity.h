#pragma once

#include "platform/desktop/desktop_entry_index.h"
#include "platform/x11/x_display.h"

#include <optional>

namespace ryn {

// Which application a top-level window belongs to: its process (from _NET_WM_PID) and its
// application id, the id of its desktop entry. The entry is found, in this order, by the
// application id GTK sets (_GTK_APPLICATION_ID), by the entry's StartupWMClass, by the window's
// WM_CLASS naming the entry's id, and by WM_CLASS naming the program the entry runs. A window that
// matches no entry takes its WM_CLASS class (else its instance) as id; one without WM_CLASS has
// none (an empty id).
struct AppIdentity {
    std::optional<qint32> pid;
    QString appId;

    static AppIdentity of(XDisplay& display, XWindow window, const DesktopEntryIndex& entries);
};

} // namespace ryn
