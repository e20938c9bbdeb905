/*
 * Signs with an Ed25519 private key and verifies against raw public bytes. Each call runs a
 * one-shot OpenSSL digest-sign or digest-verify on a context that is made and freed within that
 * call.
 */
#include "platform/crypto/ed25519.h"

#include "platform/crypto/openssl_handles.h"

namespace ryn::crypto {

QByteArray Ed25519PrivateKey::sign(QByteArrayView message) const
{
    // Ed25519 hashes internally: the digest context carries no digest of its own.
    const OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    // The buffer is sized to 64 bytes up front, and any other length after signing counts as
    // failure, so the result is either full size or empty.
    QByteArray signature(signatureSize, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    if (!context || EVP_DigestSignInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, key_.get(), nullptr) <= 0
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size())) <= 0
        || length != size_t(signatureSize))
        return {};
    return signature;
}

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    const auto key = EvpKey::fromRawPublic(EVP_PKEY_ED25519, publicKey);
    if (!key || signature.size() != Ed25519PrivateKey::signatureSize)
        return false;
    const OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    // Only a result of exactly 1 means the signature matches; zero means a mismatch and negative
    // values mean errors.
    return context
        && EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, key->get(), nullptr) > 0
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.data()),
                            size_t(message.size()))
               == 1;
}

} // namespace ryn::crypto
