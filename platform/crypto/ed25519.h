#pragma once

#include "platform/crypto/evp_key.h"

namespace ryn::crypto {

// An Ed25519 signing key (RFC 8032).
class Ed25519PrivateKey : public RawPrivateKey<Ed25519PrivateKey, EVP_PKEY_ED25519> {
public:
    static constexpr qsizetype signatureSize = 64;

    // The 64-byte signature; empty only when OpenSSL fails.
    QByteArray sign(QByteArrayView message) const;

private:
    friend RawPrivateKey;
    explicit Ed25519PrivateKey(EvpKey key) : RawPrivateKey(std::move(key)) {}
};

// False for a key or signature of the wrong size, a key that is not a curve point, or a
// signature that does not match the message.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

} // namespace ryn::crypto
