#pragma once

#include "platform/crypto/evp_key.h"

namespace ryn::crypto {

// An X25519 key-agreement key (RFC 7748), made fresh for each connection.
class X25519PrivateKey {
public:
    static X25519PrivateKey generate();
    // Nothing unless the bytes are exactly 32.
    static std::optional<X25519PrivateKey> fromRaw(QByteArrayView raw);

    QByteArray publicKey() const { return key_.rawPublic(); }
    // The 32-byte shared secret with the peer's raw public key. Nothing for a key that is not 32
    // bytes, or when the agreement fails, as it does for a low-order peer key whose result would
    // be all zeros.
    std::optional<QByteArray> sharedSecret(QByteArrayView peerPublicKey) const;

private:
    explicit X25519PrivateKey(EvpKey key) : key_(std::move(key)) {}

    EvpKey key_;
};

} // namespace ryn::crypto
