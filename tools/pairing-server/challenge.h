#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ryn::pairing_server {

// The proof a registering host gives of its key: it signs the nonce of a "challenge" with the key
// its hello named, and the server checks the "sig" against that key.
class Challenge {
public:
    static constexpr qsizetype nonceSize = 32;

    // A fresh nonce of random bytes, or the nonce text a test gives as it stands (the signature is
    // then checked over what it decodes to).
    explicit Challenge(const std::optional<QString>& givenNonce = std::nullopt);

    // The "nonce" the challenge carries: standard base64.
    const QString& nonceText() const { return text_; }
    // The signature is standard base64 of an Ed25519 signature over exactly the nonce's bytes,
    // made with `publicKey`.
    bool isAnsweredBy(const QString& signature, const QByteArray& publicKey) const;

private:
    QString text_;
};

} // namespace ryn::pairing_server
