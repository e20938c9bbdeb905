#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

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

// What a candidate text names: its host split off by net::splitHostPort, an address as
// net::addressFromText reads it, and a port from 1. Nothing for any other text: a name, an IPv6
// address without brackets (its last group is no port), a scope, an address in another form
// ("010.0.0.1", "[10.0.0.1]"), or a port that is signed, zero-led, zero or past 65535.
struct CandidateEndpoint {
    QHostAddress address;
    quint16 port = 0;
};
std::optional<CandidateEndpoint> candidateEndpoint(QStringView text);

// An IPv4 address in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16; false for any other address.
bool isPrivateIPv4(const QHostAddress& address);
// An IPv4 address in 100.64.0.0/10, a carrier's NAT shared with strangers; false for any other.
bool isCarrierSharedIPv4(const QHostAddress& address);

// An address others reach from beyond its own network, judged by the IPv4 address it carries
// where it carries one (net::carriedIPv4): none of this machine's (loopback, 0.0.0.0/8, "::"), of
// one link's (link-local), of a network's own (private IPv4, a carrier's shared 100.64.0.0/10,
// IPv6 unique-local and site-local), nor a group's or everyone's (multicast, 240.0.0.0/4 with the
// broadcast address). False for a null address.
bool isPublicAddress(const QHostAddress& address);

// The socket addresses a "host:port" text (a candidate, the probe endpoint by name) resolves to, in
// the system's order, split by net::splitHostPort; empty on any failure, for a port 0 and for a host
// holding a control character.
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
