/*
 * Derives key bytes with OpenSSL's HKDF in one call, passing the digest, the key, and an optional
 * salt and info as a parameter list closed by an end marker. Any failure aborts.
 */
#include "platform/crypto/hkdf.h"

#include "platform/crypto/openssl_handles.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include <vector>

namespace ryn::crypto {

namespace {

// The parameter holds only a pointer and a length, so the viewed bytes must live until the derive
// call returns, as they do within hkdfSha256.
OSSL_PARAM octets(const char* name, QByteArrayView bytes)
{
    return OSSL_PARAM_construct_octet_string(name, const_cast<char*>(bytes.data()), size_t(bytes.size()));
}

} // namespace

QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    // The limit is 255 blocks of SHA-256's 32-byte output, which comes to 8160 bytes.
    Q_ASSERT(length > 0 && length <= 255 * 32);
    static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    // This is a writable array because the constructor takes char*; a size of 0 lets OpenSSL
    // measure the string itself.
    char digest[] = "SHA256";
    std::vector<OSSL_PARAM> params{OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                                   octets(OSSL_KDF_PARAM_KEY, ikm)};
    // OpenSSL wants absent parameters rather than empty ones; HKDF treats both alike.
    if (!salt.isEmpty())
        params.push_back(octets(OSSL_KDF_PARAM_SALT, salt));
    if (!info.isEmpty())
        params.push_back(octets(OSSL_KDF_PARAM_INFO, info));
    params.push_back(OSSL_PARAM_construct_end());

    const OpenSslPtr<EVP_KDF_CTX> context(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
    QByteArray out(length, Qt::Uninitialized);
    if (!context
        || EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()), size_t(length), params.data()) <= 0)
        qFatal("HKDF-SHA256 is not available from OpenSSL");
    return out;
}

} // namespace ryn::crypto
