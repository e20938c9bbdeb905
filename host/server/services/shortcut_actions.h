#pragma once

#include "host/control/window_snapper.h"
#include "host/server/session_service.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace ryn {

struct ShortcutActionsTiming {
    // How long an application has to close its window after a force quit asks it to, before the
    // X server ends its connection.
    std::chrono::milliseconds closeGrace {3000};
};

// The named shortcuts a viewer asks the host for with `action`, carried out through the window
// manager (EWMH and ICCCM) on the active window of this desktop:
//   "showDesktop"  shows the desktop, or brings the windows back when it already shows it;
//   "minimise"     minimises the active window;
//   "tileLeft", "tileRight", "tileTop", "tileBottom"  put the focused window on that half of the
//                  captured display, and "tileFill" over all of it, as the toolbar's snaps do;
//   "forceQuit"    asks the active window to close and, when it is still there after a grace
//                  time, ends its application's X connection.
// The overview of all windows, an application's windows, the quick search and the launcher
// ("missionControl", "appWindows", "spotlight", "launchpad") have no form on a generic X11 desktop
// that a program can open: they are logged and do nothing, and so is any other name. Minimising and
// quitting leave alone an active window that is no application's ordinary window (a desktop, a dock).
//
// Runs on the server queue, with an X connection of its own for each request; snaps run on the
// main thread, where the snapper lives.
class ShortcutActions : public SessionService {
public:
    using Timing = ShortcutActionsTiming;

    // The X display of the desktop ($DISPLAY for an empty name). `snapper` lives on the main
    // thread and outlives the service.
    explicit ShortcutActions(SessionHost& server, QByteArray displayName = {},
                             WindowSnapper& snapper = WindowSnapper::shared(), Timing timing = {});

    QList<StreamMessage::Type> messageTypes() const override { return {StreamMessage::action}; }
    void handleMessage(StreamMessage::Type type, const QByteArray& payload,
                       const net::SessionConnection::Ptr& from) override;

    void runAction(const QString& name);

private:
    void toggleDesktop();
    void minimiseActiveWindow();
    void forceQuitActiveWindow();
    void snapTo(int position, const QString& name);

    SessionHost& server_;
    const QByteArray displayName_;
    WindowSnapper& snapper_;
    const Timing timing_;
};

} // namespace ryn
