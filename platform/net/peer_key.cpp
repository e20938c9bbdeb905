/*
 * Reduces an address to the IPv4 address it carries, then to a peer key or to the wider networks
 * around it. peerKeyOf and networksOf both try carriedIPv4 first, so an IPv4 address counts the
 * same however an IPv6 address wraps it. Only an IPv6 address that carries none is cut to a
 * prefix.
 */
#include "platform/net/peer_key.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <iterator>

namespace ryn::net {

std::optional<quint32> carriedIPv4(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    // These are twelve-byte prefixes of three ::/96 forms. The NAT64 array lists only its first
    // four bytes, and the rest are zero.
    static constexpr std::array<quint8, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr std::array<quint8, 12> nat64{0x00, 0x64, 0xff, 0x9b};
    static constexpr std::array<quint8, 12> compatible{};
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto prefixIs = [&bytes](const std::array<quint8, 12>& prefix) {
        return std::equal(prefix.begin(), prefix.end(), std::begin(bytes.c));
    };
    const quint32 embedded = qFromBigEndian<quint32>(bytes.c + 12);
    // Within ::/96, "::" and "::1" are the unspecified and loopback addresses, no IPv4 ones (Qt's
    // toIPv4Address takes "::" for 0.0.0.0).
    if (prefixIs(mapped) || prefixIs(nat64) || (prefixIs(compatible) && embedded > 1))
        return embedded;
    return std::nullopt;
}

QString peerKeyOf(const QHostAddress& address)
{
    if (const auto ipv4 = carriedIPv4(address))
        return QHostAddress(*ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QString();
    // scopeId is empty where no scope was given, which gives "fe80::/10%".
    if (address.isLinkLocal())
        return QStringLiteral("fe80::/10%") + address.scopeId();
    if (address.isLoopback())
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Zeroing bytes 8 to 15 keeps the /64: 2001:db8:aa:bb:1:2:3:4 becomes 2001:db8:aa:bb::.
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

QStringList networksOf(const QHostAddress& address)
{
    if (const auto ipv4 = carriedIPv4(address))
        return {QHostAddress(*ipv4 & 0xFFFF0000u).toString() + QStringLiteral("/16"),
                QHostAddress(*ipv4 & 0xFFFFFF00u).toString() + QStringLiteral("/24")};
    if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isLinkLocal() || address.isLoopback())
        return {};
    QStringList networks;
    for (const int bits : {32, 48}) {
        Q_IPV6ADDR bytes = address.toIPv6Address();
        // bits / 8 is the first byte cleared: byte 4 for /32, byte 6 for /48.
        std::fill(std::begin(bytes.c) + bits / 8, std::end(bytes.c), quint8(0));
        networks << QHostAddress(bytes).toString() + QLatin1Char('/') + QString::number(bits);
    }
    return networks;
}

} // namespace ryn::net
