#pragma once

#include "platform/crypto/evp_key.h"

namespace ryn::crypto {

// An X25519 key-agreement key (RFC 7748), made fresh for each connection.
class X25519PrivateKey : public RawPrivateKey<X25519PrivateKey, EVP_PKEY_X25519> {
public:
    // The 32-byte shared secret with the peer's raw public key. Nothing for a key that is not 32
    // bytes, or when the agreement fails, as it does for a low-order peer key whose result would
    // be all zeros.
    std::optional<QByteArray> sharedSecret(QByteArrayView peerPublicKey) const;

private:
    friend RawPrivateKey;
    explicit X25519PrivateKey(EvpKey key) : RawPrivateKey(std::move(key)) {}
};

} // namespace ryn::crypto
