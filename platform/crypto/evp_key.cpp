/*
 * Wraps OpenSSL EVP_PKEY handles for algorithms with 32-byte raw keys. Keys are generated or
 * imported from raw bytes, exported back to raw bytes, and held in a shared_ptr so that copies
 * share one handle. OpenSSL failures that input cannot cause abort with qFatal, while bad input
 * gives an empty optional.
 */
#include "platform/crypto/evp_key.h"

#include "platform/crypto/openssl_handles.h"

namespace ryn::crypto {

namespace {

using RawGetter = int (*)(const EVP_PKEY*, unsigned char*, size_t*);

QByteArray raw(const EVP_PKEY* key, RawGetter get)
{
    QByteArray out(EvpKey::rawSize, Qt::Uninitialized);
    size_t length = size_t(out.size());
    // An export that fails or yields anything other than 32 bytes aborts, so callers never receive
    // a short key.
    if (!get(key, reinterpret_cast<unsigned char*>(out.data()), &length) || length != size_t(EvpKey::rawSize))
        qFatal("OpenSSL could not export a raw key");
    return out;
}

} // namespace

// EVP_PKEY_free runs when the last copy is destroyed.
EvpKey::EvpKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}

EvpKey EvpKey::generate(int type)
{
    EVP_PKEY* key = nullptr;
    const OpenSslPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_id(type, nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 || EVP_PKEY_keygen(context.get(), &key) <= 0)
        qFatal("OpenSSL could not generate a key");
    return EvpKey(key);
}

std::optional<EvpKey> EvpKey::fromRaw(int type, QByteArrayView raw, RawMaker make)
{
    // Wrong sizes are refused here, before OpenSSL sees them; a null from the maker also gives
    // nothing.
    if (raw.size() != rawSize)
        return std::nullopt;
    EVP_PKEY* key = make(type, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), size_t(raw.size()));
    return key ? std::optional(EvpKey(key)) : std::nullopt;
}

std::optional<EvpKey> EvpKey::fromRawPrivate(int type, QByteArrayView raw)
{
    return fromRaw(type, raw, EVP_PKEY_new_raw_private_key);
}

std::optional<EvpKey> EvpKey::fromRawPublic(int type, QByteArrayView raw)
{
    return fromRaw(type, raw, EVP_PKEY_new_raw_public_key);
}

QByteArray EvpKey::rawPrivate() const
{
    return raw(get(), EVP_PKEY_get_raw_private_key);
}

QByteArray EvpKey::rawPublic() const
{
    return raw(get(), EVP_PKEY_get_raw_public_key);
}

} // namespace ryn::crypto
