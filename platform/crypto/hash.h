#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ryn::crypto {

// SHA-256 of the bytes: always 32 bytes.
QByteArray sha256(QByteArrayView data);

} // namespace ryn::crypto
