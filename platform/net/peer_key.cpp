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

} // namespace ryn::net
