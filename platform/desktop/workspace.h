#pragma once

#include "platform/desktop/app_identity.h"
#include "platform/desktop/desktop_entry_cache.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/window_control.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ryn {

// One running application: the windows of the window manager's client list that share an
// application id (AppIdentity), in client-list order.
struct RunningApplication {
    QString id;
    std::optional<QString> name; // the desktop entry's name; none without an entry
    QString icon;                // the desktop entry's icon; empty without one
    std::optional<qint32> pid;   // of its first window that names one
    std::vector<XWindow> windows;
    bool regular = false;  // it has an ordinary window (normal layer), not only docks or panels
    bool hidden = false;   // every window of it is minimised
    bool onScreen = false; // an ordinary window of it is shown now
};

// A window of the on-screen window list: shown now (mapped, not minimised, on this desktop).
struct WindowDescription {
    XWindow window = 0;
    std::optional<qint32> ownerPid;
    int layer = 0; // 0 for ordinary application windows, 1 for all others
};

// The desktop as the host's application and window control sees it: running applications,
// the frontmost one, the windows on screen, and the operations on applications. It keeps one X
// connection for the main thread, opened on first use and again after the server went away;
// without an X server every list is empty and every operation does nothing.
class Workspace {
public:
    static Workspace& shared();

    // The X connection with its window-manager views. An operation takes it once and holds it to
    // its end: a later call may reconnect after the server went away, and the objects an
    // operation is still using must outlive that.
    struct Connection {
        std::unique_ptr<XDisplay> display;
        std::unique_ptr<Ewmh> ewmh;
        std::unique_ptr<WindowControl> windows;
    };
    // Null when no X server can be reached.
    std::shared_ptr<Connection> connection();

    // Shorthands for one request each; null when no X server can be reached.
    XDisplay* display();
    Ewmh* ewmh();
    WindowControl* windows();

    // The desktop entries that windows are told apart by.
    const DesktopEntryIndex& entries() { return entries_.current(); }

    std::vector<RunningApplication> runningApplications();
    // The application of the active window; none when no window is active.
    std::optional<QString> frontmostApplicationId();
    std::vector<WindowDescription> onScreenWindows();
    // Brings every window of the application forward, keeping their order, and focuses the
    // topmost of them.
    void activate(const RunningApplication& application);
    // Asks every window of the application to close, as the application's own close would.
    void terminate(const RunningApplication& application);

private:
    std::shared_ptr<Connection> connection_;
    DesktopEntryCache entries_;
};

} // namespace ryn
