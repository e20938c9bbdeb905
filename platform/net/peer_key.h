#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn::net {

// The IPv4 address an address carries: itself, or one written into an IPv6 address that stands
// for it (IPv4-mapped ::ffff:a.b.c.d, the NAT64 prefix 64:ff9b::/96, IPv4-compatible ::a.b.c.d),
// as a dual-stack socket or a proxy may write it. Nothing for any other address, "::" and "::1"
// among them. Whatever judges an address judges the IPv4 address it carries.
std::optional<quint32> carriedIPv4(const QHostAddress& address);

// The peer an address counts as wherever something is shared out or limited per peer (the host's
// handshake shares, the pairing server's per-address limits and caller names): an IPv6 address
// by its /64 ("2001:db8:1:2::/64"), since one machine may take any number of addresses in its
// own prefix; an IPv6 link-local address by the interface it came in on ("fe80::/10%eth0"),
// since anyone on that link may take any number of them; an IPv4 address by itself, also where
// an IPv6 address carries it (seen through a dual-stack socket, written by a proxy in the NAT64
// or IPv4-compatible form); loopback by itself. Empty for a null address.
QString peerKeyOf(const QHostAddress& address);

// The networks an address lies in, widest first, where one holder may take many addresses: an
// IPv4 address's /16 and /24 (wherever the address carries it, as above) ("10.77.0.0/16", "10.77.9.0/24"), a global or unique-local IPv6
// address's /32 and /48 (a provider's and a site's). Nothing for a link-local, loopback or null
// IPv6 address, which names no network beyond its peer key.
QStringList networksOf(const QHostAddress& address);

} // namespace ryn::net
