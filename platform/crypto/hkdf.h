#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ryn::crypto {

// HKDF-SHA256 (RFC 5869): `length` bytes, at most 255 * 32, derived from the input keying
// material with the salt and info. An empty salt stands for 32 zero bytes, as in the RFC.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length);

} // namespace ryn::crypto
