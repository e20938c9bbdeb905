#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace ryn::crypto {

// An OpenSSL key of an algorithm with 32-byte raw keys (Ed25519, X25519). A key never changes
// once made, so copies share it and any thread may use it.
class EvpKey {
public:
    static constexpr qsizetype rawSize = 32;

    static EvpKey generate(int type);
    // Nothing unless the bytes are exactly one raw key.
    static std::optional<EvpKey> fromRawPrivate(int type, QByteArrayView raw);
    static std::optional<EvpKey> fromRawPublic(int type, QByteArrayView raw);

    QByteArray rawPrivate() const;
    QByteArray rawPublic() const;
    EVP_PKEY* get() const { return key_.get(); }

private:
    using RawMaker = EVP_PKEY* (*)(int, ENGINE*, const unsigned char*, size_t);

    explicit EvpKey(EVP_PKEY* key);
    static std::optional<EvpKey> fromRaw(int type, QByteArrayView raw, RawMaker make);

    std::shared_ptr<EVP_PKEY> key_;
};

// What the private keys of both curves share: made fresh or from their 32 raw bytes, exported
// raw, with the raw public key beside them.
template <typename Key, int type>
class RawPrivateKey {
public:
    static Key generate() { return Key(EvpKey::generate(type)); }
    // Nothing unless the bytes are exactly 32.
    static std::optional<Key> fromRaw(QByteArrayView raw)
    {
        auto key = EvpKey::fromRawPrivate(type, raw);
        return key ? std::optional<Key>(Key(std::move(*key))) : std::nullopt;
    }

    QByteArray raw() const { return key_.rawPrivate(); }
    QByteArray publicKey() const { return key_.rawPublic(); }

protected:
    explicit RawPrivateKey(EvpKey key) : key_(std::move(key)) {}

    EvpKey key_;
};

} // namespace ryn::crypto
