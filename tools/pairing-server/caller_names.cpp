/*
 * Builds each caller name from HMACs under a key drawn at random when the object is made, so the
 * names of the same address differ once a new `CallerNames` is made.
 */
#include "tools/pairing-server/caller_names.h"

#include "platform/crypto/hmac.h"
#include "platform/crypto/random.h"
#include "platform/net/peer_key.h"
#include "tools/pairing-server/rate_limiter.h"

#include <QStringList>

namespace ryn::pairing_server {

CallerNames::CallerNames() : key_(crypto::randomBytes(32)) {}

QString CallerNames::nameOf(const QHostAddress& address) const
{
    QStringList parts;
    for (const QString& network : net::networksOf(address))
        parts << QString::fromLatin1(crypto::hmacSha256(key_, network.toLatin1()).first(3).toHex());
    // The address part is the first 6 bytes, which gives 12 hex characters.
    parts << QString::fromLatin1(crypto::hmacSha256(key_, addressKey(address)).first(6).toHex());
    return QStringLiteral("viewer-") + parts.join(QLatin1Char('.'));
}

} // namespace ryn::pairing_server
