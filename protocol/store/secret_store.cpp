/*
 * Keeps each secret as its own file in the support folder, named from the key. Writes go through a
 * private temporary file that is synced and then renamed into place, so a reader finds either the
 * old value or the new one. Reading tells a missing value apart from an unreadable or non-UTF-8
 * file, and such a file can be renamed aside with a .bad suffix. An empty value is stored by
 * deleting the file, which readStatus then reports as missing, as it does an empty file.
 */
#include "protocol/store/secret_store.h"

#include "base/file_descriptor.h"
#include "base/folders.h"
#include "base/posix_io.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace ryn {

namespace {

void syncFolder(const QString& folder)
{
    // Syncing the folder itself makes the rename durable; a folder that fails to open is skipped,
    // since the file is already in place.
    const FileDescriptor folderFile(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.isOpen())
        ::fsync(folderFile.get());
}

} // namespace

QString SecretStore::pathFor(const QString& key)
{
    QString name = key;
    // A key "a/b" becomes "a_b.secret" under the support folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return Folders::support() + QLatin1Char('/') + name + QStringLiteral(".secret");
}

bool SecretStore::write(const QString& value, const QString& key)
{
    const QByteArray path = QFile::encodeName(pathFor(key));
    // Deleting a file that is already gone counts as success.
    if (value.isEmpty())
        return ::unlink(path.constData()) == 0 || errno == ENOENT;

    // mkstemp creates the file with O_EXCL and mode 0600, so the secret is never readable by
    // anyone else, not even between its creation and a later chmod.
    QByteArray temporary = path + ".XXXXXX";
    // mkostemp replaces the XXXXXX in place, so temporary then holds the real name that rename and
    // unlink use.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen())
        return false;
    // The data is flushed to disk before the rename lets the final name point at it.
    const bool written = writeAll(file.get(), value.toUtf8()) && ::fsync(file.get()) == 0;
    file.close();
    // On any failure the temporary file is removed and the earlier file, if any, stays untouched.
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(Folders::support());
    return true;
}

SecretStore::Read SecretStore::readStatus(const QString& key)
{
    const FileDescriptor file(::open(QFile::encodeName(pathFor(key)).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return {errno == ENOENT ? Status::missing : Status::unreadable, {}};
    const std::optional<QByteArray> read = readAll(file.get());
    if (!read)
        return {Status::unreadable, {}};
    const QByteArray& bytes = *read;
    if (bytes.isEmpty())
        return {Status::missing, {}};
    // The whole file is decoded in one call, and hasError then reports any invalid byte sequence
    // in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return {Status::undecodable, {}};
    return {Status::found, text};
}

std::optional<QString> SecretStore::read(const QString& key)
{
    const Read result = readStatus(key);
    if (result.status != Status::found)
        return std::nullopt;
    return result.value;
}

std::optional<QString> SecretStore::moveAside(const QString& key)
{
    const QString path = pathFor(key);
    const QString aside = path + QStringLiteral(".bad");
    // On POSIX the rename replaces an earlier .bad file of the same key; a missing source makes it
    // fail and yields nothing.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return std::nullopt;
    return aside;
}

} // namespace ryn
