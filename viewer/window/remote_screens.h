#pragma once

#include "protocol/store/remote_device.h"

#include <QSet>
#include <QString>

namespace ryn {

// What the user asked to see: a saved machine, reached by its ID through the pairing server, or a
// host on the local network reached by its address.
struct RemoteTarget {
    RemoteDevice device; // its name titles the window; deviceID may be empty for a host without one
    QString address;     // empty unless reached by address
    quint16 port = 5910;
    QString passcode;    // empty: the passcode the book remembers for the machine

    // The key of the machine's window: its ID, or "address:port" for a host reached by address.
    QString key() const { return address.isEmpty() ? device.deviceID : address + u':' + QString::number(port); }
};

// The remote-screen windows as the application and the panel use them. Main thread.
class RemoteScreens {
public:
    virtual ~RemoteScreens() = default;

    // Opens the window for the target and connects it, or brings its open window forward.
    virtual void open(const RemoteTarget& target) = 0;
    // The keys of the open windows.
    virtual QSet<QString> openIDs() const = 0;
    // Ends the session shown under the key, then closes its window; nothing when none is open.
    virtual void disconnect(const QString& key) = 0;
};

} // namespace ryn
