#pragma once

#include <QString>

namespace ryn {

// The short notices shown over the desktop: a viewer was admitted (perhaps in another's place),
// someone keeps entering wrong passcodes, a host ended this machine's viewing session. A leaf that
// the application core and the remote-screen windows call and the panel's toast windows implement.
// Main thread.
class Toasts {
public:
    virtual ~Toasts() = default;

    // `peer` describes the viewer; `viaRelay` says it came through the pairing server.
    virtual void showArrival(const QString& peer, bool viaRelay) = 0;
    // An arrival that ended the session of the viewer before it.
    virtual void showTakeOver(const QString& peer, bool viaRelay) = 0;
    // The viewer's session moved onto another path (a browser's data channel opened or closed):
    // an arrival notice still on screen shows the path it takes now.
    virtual void showArrivalPath(bool viaRelay) = 0;
    // `count` wrong passcodes came in recently.
    virtual void showGuessing(int count) = 0;
    // The machine of that name ended the session this machine had with it.
    virtual void showKicked(const QString& deviceName) = 0;
};

} // namespace ryn
