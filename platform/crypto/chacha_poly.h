#pragma once

#include "platform/crypto/symmetric_key.h"

#include <QByteArrayView>

#include <array>
#include <initializer_list>

namespace ryn::crypto {

// ChaCha20-Poly1305 (RFC 8439) with a 12-byte nonce and a 16-byte tag. The caller gives the
// output room, so a sealed message can be written straight into the buffer it travels in, and
// each thread reuses one OpenSSL context: neither call allocates.
struct ChaChaPoly {
    static constexpr qsizetype nonceSize = 12;
    static constexpr qsizetype tagSize = 16;
    using Nonce = std::array<unsigned char, nonceSize>;

    // Encrypts the parts in order, as one plaintext, into `out` (room for all their bytes, and
    // apart from the parts) and writes the tag to `tag`. False only when OpenSSL fails.
    static bool seal(const SymmetricKey& key, const Nonce& nonce, QByteArrayView aad,
                     std::initializer_list<QByteArrayView> parts, char* out, char* tag);

    // Decrypts into `out` (room for the ciphertext's bytes). False when the tag does not match,
    // and then `out` holds nothing usable.
    static bool open(const SymmetricKey& key, const Nonce& nonce, QByteArrayView aad, QByteArrayView ciphertext,
                     QByteArrayView tag, char* out);
};

} // namespace ryn::crypto
