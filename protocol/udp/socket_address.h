#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include <sys/socket.h>

// Socket addresses of the direct UDP path and their candidate texts: host, ":", decimal port,
// with an IPv6 host inside square brackets ("192.0.2.7:40001", "[2001:db8::7]:40001").
namespace ryn::P2P {

// The length the system expects for the address held: 16 for IPv4, 28 for IPv6, 0 otherwise.
socklen_t addressLength(const sockaddr_storage& address);

// An IPv4 address in its IPv4-mapped IPv6 form (::ffff:a.b.c.d, same port), the form in which a
// dual-stack socket sends to and reports IPv4 peers; any other address unchanged.
sockaddr_storage v4Mapped(const sockaddr_storage& address);

// The same family, port and address (flow information and scope are not compared); false for
// any family but IPv4 and IPv6.
bool sameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b);

// Splits a candidate text at its last colon. Brackets around the host are dropped. Nothing for an
// empty host or one holding a control character, a port that is empty, zero or not a decimal
// number below 65536.
std::optional<std::pair<QString, quint16>> parseHostPort(const QString& text);

// An IPv4 address in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16; false for any other address.
bool isPrivateIPv4(const QHostAddress& address);

// The socket addresses a candidate text resolves to, in the system's order; empty on any failure.
QList<sockaddr_storage> resolve(const QString& text);

// The address and port of a socket address, as a peer is told them: the address bytes in network
// order, 4 for IPv4 (also for an IPv4 peer seen through a dual-stack socket) or 16 for IPv6.
struct EndpointBytes {
    QByteArray address;
    quint16 port = 0;
};
// Nothing for families other than IPv4 and IPv6.
std::optional<EndpointBytes> endpointBytes(const sockaddr_storage& address);

// A socket address as candidate text; an IPv4 peer seen through a dual-stack socket comes back
// as plain dotted text. Nothing when the system cannot render the address.
std::optional<QString> addressText(const sockaddr_storage& address);

} // namespace ryn::P2P
