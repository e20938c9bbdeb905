#include "platform/net/peer_key.h"

#include <algorithm>
#include <iterator>

namespace ryn::net {

QString peerKeyOf(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QString();
    if (address.isLinkLocal())
        return QStringLiteral("fe80::/10%") + address.scopeId();
    if (address.isLoopback())
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

QStringList networksOf(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        return {QHostAddress(ipv4 & 0xFFFF0000u).toString() + QStringLiteral("/16"),
                QHostAddress(ipv4 & 0xFFFFFF00u).toString() + QStringLiteral("/24")};
    if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isLinkLocal() || address.isLoopback())
        return {};
    QStringList networks;
    for (const int bits : {32, 48}) {
        Q_IPV6ADDR bytes = address.toIPv6Address();
        std::fill(std::begin(bytes.c) + bits / 8, std::end(bytes.c), quint8(0));
        networks << QHostAddress(bytes).toString() + QLatin1Char('/') + QString::number(bits);
    }
    return networks;
}

} // namespace ryn::net
