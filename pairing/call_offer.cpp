/*
 * Reads a pairing server's call offer into a CallOffer: only a string "session" is required, and
 * every other field falls back to an empty or zero value when absent. From the stored offer it
 * then derives the caller's first public address and the relay's ceiling in bit/s.
 */
#include "pairing/call_offer.h"

#include "base/whole_part.h"
#include "protocol/udp/socket_address.h"

#include <limits>

namespace ryn {

std::optional<CallOffer> CallOffer::read(const ServerMessage& message)
{
    const auto session = message.text(QLatin1StringView("session"));
    if (!session)
        return std::nullopt;
    CallOffer offer;
    offer.session = *session;
    offer.joinKey = message.text(QLatin1StringView("key")).value_or(QString());
    offer.from = message.text(QLatin1StringView("from")).value_or(QString());
    offer.peerCands = message.texts(QLatin1StringView("peer_cands")).value_or(QStringList());
    // punch_at is taken as milliseconds since the epoch in UTC, with any fraction dropped; a time
    // QDateTime cannot hold leaves punchAt empty.
    if (const auto punchAt = message.number(QLatin1StringView("punch_at"))) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(wholePart(*punchAt), Qt::UTC);
        if (when.isValid())
            offer.punchAt = when;
    }
    offer.maxKbps = message.whole(QLatin1StringView("max_kbps")).value_or(0);
    return offer;
}

std::optional<QString> CallOffer::callerAddress() const
{
    for (const QString& candidate : peerCands) {
        const auto endpoint = P2P::candidateEndpoint(candidate);
        if (endpoint && P2P::isPublicAddress(endpoint->address))
            return endpoint->address.toString();
    }
    return std::nullopt;
}

qint64 CallOffer::ceiling() const
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    if (maxKbps < 1)
        return 0;
    // The test against largest / 1000 comes before the multiplication so it cannot wrap: 2500
    // kbit/s gives 2,500,000, while 9,300,000,000,000,000 kbit/s gives the qint64 maximum.
    return maxKbps > largest / 1000 ? largest : maxKbps * 1000;
}

} // namespace ryn
