#include "tools/pairing-server/caller_candidates.h"

#include "platform/net/address_text.h"
#include "protocol/udp/socket_address.h"
#include "tools/pairing-server/rate_limiter.h"

#include <QHostAddress>

namespace ryn::pairing_server {

namespace {

bool isPrivate(const QHostAddress& address)
{
    return P2P::isPrivateIPv4(address) || address.isUniqueLocalUnicast();
}

bool isLoopback(const QByteArray& key)
{
    return QHostAddress(QString::fromLatin1(key)).isLoopback();
}

} // namespace

QStringList forwardedCandidates(const QStringList& candidates, const QByteArray& callerKey, const QByteArray& hostKey)
{
    const bool behindOneRouter = callerKey == hostKey && !isLoopback(callerKey);
    QStringList forwarded;
    for (const QString& candidate : candidates) {
        const auto hostPort = P2P::parseHostPort(candidate);
        const QHostAddress address = hostPort ? net::addressFromText(hostPort->first) : QHostAddress();
        if (address.isNull())
            continue;
        if (addressKey(address) == callerKey || (behindOneRouter && isPrivate(address)))
            forwarded << candidate;
    }
    return forwarded;
}

} // namespace ryn::pairing_server
