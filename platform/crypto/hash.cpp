#include "platform/crypto/hash.h"

#include <openssl/evp.h>

namespace ryn::crypto {

QByteArray sha256(QByteArrayView data)
{
    // Fetched once: an implicit fetch on every call would cost more than hashing a short input.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!md || !EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
                           &length, md, nullptr))
        qFatal("SHA-256 is not available from OpenSSL");
    digest.truncate(qsizetype(length));
    return digest;
}

} // namespace ryn::crypto
