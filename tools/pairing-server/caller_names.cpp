#include "tools/pairing-server/caller_names.h"

#include "platform/crypto/hmac.h"
#include "platform/crypto/random.h"

namespace ryn::pairing_server {

CallerNames::CallerNames() : key_(crypto::randomBytes(32)) {}

QString CallerNames::nameOf(const QByteArray& addressKey) const
{
    return QStringLiteral("viewer-") + QString::fromLatin1(crypto::hmacSha256(key_, addressKey).first(6).toHex());
}

} // namespace ryn::pairing_server
