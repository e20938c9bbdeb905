/*
 * Turns the pairing server's optional base64 nonce into a signed challenge answer, or into a
 * reason for the log. Each check returns early with its own reason. A signature is made only for a
 * nonce that is present, decodes, is exactly nonceSize bytes long and does not begin with the
 * session greeting's label.
 */
#include "pairing/challenge_answer.h"

#include "pairing/host_messages.h"
#include "platform/crypto/base64.h"
#include "protocol/session/stream_security.h"

namespace ryn {

std::variant<QJsonObject, QString> ChallengeAnswer::sign(const std::optional<QString>& nonce,
                                                         const crypto::Ed25519PrivateKey& key)
{
    if (!nonce)
        return QStringLiteral("thách thức không có nonce");
    const auto bytes = crypto::decodeBase64(nonce->toLatin1());
    // Outside Latin-1 a character reads as '?', which is not base64 either.
    if (!bytes)
        return QStringLiteral("nonce không phải base64");
    if (bytes->size() != nonceSize)
        return QStringLiteral("nonce dài %1 byte, không phải %2").arg(bytes->size()).arg(nonceSize);
    if (bytes->startsWith(StreamSecurity::helloLabel))
        return QStringLiteral("nonce mang nhãn lời chào phiên — không ký, chữ ký ấy mạo danh được máy này");
    const QByteArray signature = key.sign(*bytes);
    // A signature of any other length counts as a signing failure, and nothing is sent.
    if (signature.size() != crypto::Ed25519PrivateKey::signatureSize)
        return QStringLiteral("ký không được");
    return HostMessages::challengeAnswer(signature);
}

} // namespace ryn
