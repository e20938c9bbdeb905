#pragma once

#include "platform/crypto/evp_key.h"

namespace ryn::crypto {

// An Ed25519 signing key (RFC 8032), made from or exported as its 32 raw bytes.
class Ed25519PrivateKey {
public:
    static constexpr qsizetype signatureSize = 64;

    static Ed25519PrivateKey generate();
    // Nothing unless the bytes are exactly 32.
    static std::optional<Ed25519PrivateKey> fromRaw(QByteArrayView raw);

    QByteArray raw() const { return key_.rawPrivate(); }
    QByteArray publicKey() const { return key_.rawPublic(); }
    // The 64-byte signature; empty only when OpenSSL fails.
    QByteArray sign(QByteArrayView message) const;

private:
    explicit Ed25519PrivateKey(EvpKey key) : key_(std::move(key)) {}

    EvpKey key_;
};

// False for a key or signature of the wrong size, a key that is not a curve point, or a
// signature that does not match the message.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

} // namespace ryn::crypto
