/*
 * Derives an X25519 shared secret: the peer's raw bytes become an EVP key, a derive context is
 * built on this key, and only a result of exactly 32 bytes is returned.
 */
#include "platform/crypto/x25519.h"

#include "platform/crypto/openssl_handles.h"

namespace ryn::crypto {

std::optional<QByteArray> X25519PrivateKey::sharedSecret(QByteArrayView peerPublicKey) const
{
    // A peer key that cannot be read as a raw X25519 public key ends here with nothing, before any
    // context is made.
    const auto peer = EvpKey::fromRawPublic(EVP_PKEY_X25519, peerPublicKey);
    if (!peer)
        return std::nullopt;
    const OpenSslPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    QByteArray secret(EvpKey::rawSize, Qt::Uninitialized);
    // length goes in as the buffer size and comes back as the number of bytes written.
    size_t length = size_t(secret.size());
    // OpenSSL refuses an all-zero result, the mark of a low-order peer key (RFC 7748, section 6.1).
    if (!context || EVP_PKEY_derive_init(context.get()) <= 0 || EVP_PKEY_derive_set_peer(context.get(), peer->get()) <= 0
        || EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) <= 0
        || length != size_t(EvpKey::rawSize))
        return std::nullopt;
    return secret;
}

} // namespace ryn::crypto
