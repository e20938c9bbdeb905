/*
 * Computes HMAC-SHA256 in one OpenSSL EVP_Q_mac call, writing the tag straight into a 32-byte
 * buffer; any failure ends the program instead of returning a bad tag.
 */
#include "platform/crypto/hmac.h"

#include <openssl/evp.h>

namespace ryn::crypto {

QByteArray hmacSha256(QByteArrayView key, QByteArrayView message)
{
    QByteArray tag(32, Qt::Uninitialized);
    size_t length = 0;
    // length reports the bytes actually written, and anything other than 32 is treated like a
    // failed call.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), size_t(key.size()),
                   reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size()),
                   reinterpret_cast<unsigned char*>(tag.data()), size_t(tag.size()), &length)
        || length != size_t(tag.size()))
        qFatal("HMAC-SHA256 is not available from OpenSSL");
    return tag;
}

} // namespace ryn::crypto
