#pragma once

#include <QHostAddress>
#include <QString>

namespace ryn::net {

// The peer an address counts as wherever something is shared out or limited per peer (the host's
// handshake shares, the pairing server's per-address limits and caller names): an IPv6 address
// by its /64 ("2001:db8:1:2::/64"), since one machine may take any number of addresses in its
// own prefix; an IPv6 link-local address by the interface it came in on ("fe80::/10%eth0"),
// since anyone on that link may take any number of them; every other address (IPv4, IPv4 seen
// through a dual-stack socket, loopback) by itself. Empty for a null address.
QString peerKeyOf(const QHostAddress& address);

} // namespace ryn::net
