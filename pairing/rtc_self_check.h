#pragma once

#include <QString>
#include <QStringList>

namespace ryn {

// Whether the remote address of a WebRTC link's connected pair is this machine itself: a browser on
// the host reaching the host through its own pairing server would show the host its own screen
// inside itself. The address is compared without its zone index ("%" and what follows).
// `localAddresses` are this machine's interface addresses as the P2P candidates list them (IPv6 in
// brackets); loopback counts without them.
bool isThisMachine(const QString& remoteAddress, const QStringList& localAddresses);

} // namespace ryn
