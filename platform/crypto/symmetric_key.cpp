/*
 * Builds a key only from exactly 32 bytes copied into a fixed array, and wipes that array with
 * OPENSSL_cleanse when the key is destroyed.
 */
#include "platform/crypto/symmetric_key.h"

#include <openssl/crypto.h>

#include <cstring>

namespace ryn::crypto {

std::optional<SymmetricKey> SymmetricKey::fromBytes(QByteArrayView bytes)
{
    if (bytes.size() != size)
        return std::nullopt;
    SymmetricKey key;
    std::memcpy(key.bytes_.data(), bytes.data(), size_t(size));
    return key;
}

SymmetricKey::~SymmetricKey()
{
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

} // namespace ryn::crypto
