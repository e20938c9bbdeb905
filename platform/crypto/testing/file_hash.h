#pragma once

#include "platform/crypto/hash.h"

#include <QFile>
#include <QString>

namespace ryn::testing {

// SHA-256 of a whole file, read through a mapping; empty when it cannot be read.
inline QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() == 0)
        return crypto::sha256({});
    const uchar* bytes = file.map(0, file.size());
    return bytes ? crypto::sha256(QByteArrayView(bytes, file.size())) : QByteArray();
}

} // namespace ryn::testing
