#pragma once

// Small checks on files for tests.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace ryn::testing {

// The permission bits of a file or folder; 0 when it does not exist.
inline mode_t fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The whole file; empty when it cannot be read.
inline QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ryn::testing
