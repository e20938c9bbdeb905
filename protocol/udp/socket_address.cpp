/*
 * Converts between the socket addresses that the system's UDP calls use and the candidate texts
 * and bytes that peers exchange, and sorts addresses by how far they reach. Text comes in through
 * candidateEndpoint, which accepts only a numeric address with a port, or through resolve, which
 * hands a host:port to getaddrinfo. Addresses go out as text through addressText or as bytes
 * through endpointBytes, and both turn an IPv4-mapped IPv6 address back into plain IPv4. v4Mapped
 * does the opposite wrapping. The ss_family field picks the sockaddr_in or sockaddr_in6 view of
 * each sockaddr_storage.
 */
#include "protocol/udp/socket_address.h"

#include "base/control_characters.h"
#include "platform/net/address_text.h"
#include "platform/net/host_port.h"
#include "platform/net/peer_key.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace ryn::P2P {

socklen_t addressLength(const sockaddr_storage& address)
{
    switch (address.ss_family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return 0;
    }
}

sockaddr_storage v4Mapped(const sockaddr_storage& address)
{
    if (address.ss_family != AF_INET)
        return address;
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    sockaddr_storage result{};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(result);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = v4.sin_port;
    v6.sin6_addr.s6_addr[10] = 0xFF;
    v6.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&v6.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    return result;
}

bool sameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b)
{
    // The families are compared first, so an IPv4 address never matches its own mapped IPv6 form,
    // even on the same port.
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        // sin6_flowinfo and sin6_scope_id are left out, so fe80::1 on two different interfaces
        // compares equal.
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

std::optional<CandidateEndpoint> candidateEndpoint(QStringView text)
{
    const auto written = net::splitHostPort(text);
    // When splitHostPort fails, the address stays null, and the isNull test below short-circuits
    // before written is dereferenced.
    const QHostAddress address = written ? net::addressFromText(written->host) : QHostAddress();
    if (address.isNull() || !written->port || *written->port == 0)
        return std::nullopt;
    return CandidateEndpoint{address, *written->port};
}

bool isPrivateIPv4(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 ipv4 = address.toIPv4Address();
    return ipv4 >> 24 == 10 || ipv4 >> 20 == 0xAC1 || ipv4 >> 16 == 0xC0A8;
}

bool isCarrierSharedIPv4(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.isInSubnet(QHostAddress(0x64400000u), 10);
}

bool isPublicAddress(const QHostAddress& address)
{
    if (const auto carried = net::carriedIPv4(address)) {
        const QHostAddress ipv4(*carried);
        // 0.0.0.0/8 is "this network"; 240.0.0.0/4 is reserved, and holds the broadcast address.
        const bool thisNetwork = *carried >> 24 == 0;
        const bool reserved = *carried >> 28 == 0xF;
        return !thisNetwork && !reserved && !ipv4.isLoopback() && !ipv4.isLinkLocal() && !ipv4.isMulticast()
               && !isPrivateIPv4(ipv4) && !isCarrierSharedIPv4(ipv4);
    }
    // A null address has neither protocol and gives false. "::" needs its own test next to the
    // loopback, scoped and multicast kinds.
    return address.protocol() == QAbstractSocket::IPv6Protocol && address != QHostAddress(QHostAddress::AnyIPv6)
           && !address.isLoopback() && !address.isLinkLocal() && !address.isSiteLocal()
           && !address.isUniqueLocalUnicast() && !address.isMulticast();
}

QList<sockaddr_storage> resolve(const QString& text)
{
    const auto written = net::splitHostPort(text);
    // The resolver would read a host only up to a NUL.
    if (!written || !written->port || *written->port == 0 || hasControlCharacter(written->host))
        return {};
    // AF_UNSPEC asks for both IPv4 and IPv6 results, and SOCK_DGRAM limits them to datagram
    // entries.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    const QByteArray host = written->host.toUtf8();
    const QByteArray port = QByteArray::number(*written->port);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &results) != 0)
        return {};
    QList<sockaddr_storage> addresses;
    for (const addrinfo* item = results; item != nullptr; item = item->ai_next) {
        // An entry longer than sockaddr_storage could not be copied whole, so it is skipped rather
        // than cut short.
        if (item->ai_addr == nullptr || item->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage address{};
        std::memcpy(&address, item->ai_addr, item->ai_addrlen);
        addresses.append(address);
    }
    freeaddrinfo(results);
    return addresses;
}

std::optional<EndpointBytes> endpointBytes(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        // sin_addr is already in network order, so its four bytes are copied as they are; only the
        // port is converted to host order.
        return EndpointBytes{QByteArray(reinterpret_cast<const char*>(&v4.sin_addr), 4), ntohs(v4.sin_port)};
    }
    if (address.ss_family != AF_INET6)
        return std::nullopt;
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    const auto* bytes = reinterpret_cast<const char*>(&v6.sin6_addr);
    // A mapped address gives its last four bytes, the same bytes a plain IPv4 peer would give.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
        return EndpointBytes{QByteArray(bytes + 12, 4), ntohs(v6.sin6_port)};
    return EndpointBytes{QByteArray(bytes, 16), ntohs(v6.sin6_port)};
}

std::optional<QString> addressText(const sockaddr_storage& address)
{
    char host[NI_MAXHOST] = {};
    char service[32] = {};
    // NI_NUMERICHOST and NI_NUMERICSERV stop getnameinfo from looking up names. For an unknown
    // family, addressLength passes 0.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), addressLength(address), host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return std::nullopt;
    QString hostText = QString::fromLatin1(host);
    if (hostText.startsWith(u"::ffff:", Qt::CaseInsensitive) && hostText.contains(u'.'))
        hostText = hostText.mid(7);
    const QString port = QString::fromLatin1(service);
    // A colon left in the host marks IPv6, which is put in brackets so that the port's colon stays
    // distinct, as in "[2001:db8::9]:40001".
    if (hostText.contains(u':'))
        return QStringLiteral("[%1]:%2").arg(hostText, port);
    return hostText + u':' + port;
}

} // namespace ryn::P2P
