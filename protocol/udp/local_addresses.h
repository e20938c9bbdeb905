#pragma once

#include "platform/net/interfaces.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {
class UDPSocket;
}

namespace ryn::P2P {

// This machine's usable addresses (IPv4 dotted, IPv6 in brackets, no port), best first: at most
// one IPv4 and one IPv6 address per interface, no loopback, link-local, virtual-machine,
// container or bridge interfaces. Empty when the interface list cannot be read.
QStringList localAddresses();
QStringList localAddressesFrom(const QList<net::InterfaceEntry>& entries);

// 0 (private IPv4 on a wired interface, the best) to 6 (carrier-grade NAT or unreadable text).
int addressRank(const QString& address, const QString& interfaceName);

// At most 8 candidate texts for the socket: the public address first when known, then the best
// local addresses with the socket's port.
QStringList localCandidates(const UDPSocket& socket, const std::optional<QString>& publicAddress);
QStringList candidatesFor(const QStringList& local, quint16 port, const std::optional<QString>& publicAddress);

} // namespace ryn::P2P
