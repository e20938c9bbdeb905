#pragma once

#include "host/server/session_service.h"

#include <QByteArray>
#include <QString>

namespace ryn {

// The named shortcuts a viewer asks the host for with `action`. "showDesktop" asks the window
// manager to show the desktop, or to bring the windows back when it already shows it (EWMH).
// "missionControl" and "launchpad" name overviews that an X11 desktop does not have in any form
// a program can open: they are logged and do nothing. Any other name does nothing.
//
// Runs on the server queue, with an X connection of its own for each request.
class ShortcutActions : public SessionService {
public:
    // The X display of the desktop ($DISPLAY for an empty name).
    explicit ShortcutActions(QByteArray displayName = {}) : displayName_(std::move(displayName)) {}

    QList<StreamMessage::Type> messageTypes() const override { return {StreamMessage::action}; }
    void handleMessage(StreamMessage::Type type, const QByteArray& payload,
                       const net::SessionConnection::Ptr& from) override;

    void runAction(const QString& name);

private:
    void toggleDesktop();

    const QByteArray displayName_;
};

} // namespace ryn
