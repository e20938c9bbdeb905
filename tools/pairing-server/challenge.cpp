/*
 * Holds the nonce as base64 text, either random or given. Both the nonce and the signature are
 * decoded before the Ed25519 check.
 */
#include "tools/pairing-server/challenge.h"

#include "platform/crypto/base64.h"
#include "platform/crypto/ed25519.h"
#include "platform/crypto/random.h"

namespace ryn::pairing_server {

Challenge::Challenge(const std::optional<QString>& givenNonce)
    : text_(givenNonce ? *givenNonce : QString::fromLatin1(crypto::randomBytes(nonceSize).toBase64()))
{
}

bool Challenge::isAnsweredBy(const QString& signature, const QByteArray& publicKey) const
{
    const auto nonce = crypto::decodeBase64(text_.toUtf8());
    const auto bytes = crypto::decodeBase64(signature.toUtf8());
    // A nonce or signature that does not decode fails the check, so a given nonce that is not
    // base64 is never answered.
    return nonce && bytes && crypto::ed25519Verify(publicKey, *nonce, *bytes);
}

} // namespace ryn::pairing_server
