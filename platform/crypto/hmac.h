#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ryn::crypto {

// HMAC-SHA256 (RFC 2104) of the message under the key: always 32 bytes.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView message);

} // namespace ryn::crypto
