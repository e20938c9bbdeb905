/*
 * Filters a caller's candidates down to those the host may be sent. A candidate is kept when its
 * address key equals the caller's. Private addresses are also kept when both sides share a
 * non-loopback address key. Candidates that do not parse are dropped.
 */
#include "tools/pairing-server/caller_candidates.h"

#include "platform/net/peer_key.h"
#include "protocol/udp/socket_address.h"
#include "tools/pairing-server/rate_limiter.h"

#include <QHostAddress>

namespace ryn::pairing_server {

namespace {

bool isPrivate(const QHostAddress& address)
{
    const auto ipv4 = net::carriedIPv4(address);
    return ipv4 ? P2P::isPrivateIPv4(QHostAddress(*ipv4)) : address.isUniqueLocalUnicast();
}

bool isLoopback(const QByteArray& key)
{
    return QHostAddress(QString::fromLatin1(key)).isLoopback();
}

} // namespace

QStringList forwardedCandidates(const QStringList& candidates, const QByteArray& callerKey, const QByteArray& hostKey)
{
    // Keys are compared as they stand; a loopback caller key never enables the private-address
    // rule.
    const bool behindOneRouter = callerKey == hostKey && !isLoopback(callerKey);
    QStringList forwarded;
    for (const QString& candidate : candidates) {
        const auto endpoint = P2P::candidateEndpoint(candidate);
        if (!endpoint)
            continue;
        if (addressKey(endpoint->address) == callerKey || (behindOneRouter && isPrivate(endpoint->address)))
            forwarded << candidate;
    }
    return forwarded;
}

} // namespace ryn::pairing_server
