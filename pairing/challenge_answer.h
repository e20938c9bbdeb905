#pragma once

#include "platform/crypto/ed25519.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace ryn {

// The host's answer to the pairing server's challenge: its identity key's signature over exactly
// the 32 bytes the nonce gives in strict standard base64. Nothing else is signed: a signature over
// bytes of the server's choosing is one the server can use elsewhere (another server's challenge
// to register this key there). A nonce that begins with the greeting's label is refused too: the
// same key signs every session greeting over that label and the greeting, so such a signature
// would let whoever poses as the server greet viewers as this machine.
struct ChallengeAnswer {
    static constexpr qsizetype nonceSize = 32;

    // The answer to send, or why there is none (for the log).
    static std::variant<QJsonObject, QString> sign(const std::optional<QString>& nonce,
                                                   const crypto::Ed25519PrivateKey& key);
};

} // namespace ryn
