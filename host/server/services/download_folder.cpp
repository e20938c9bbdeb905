/*
 * Resolves every name relative to one opened directory descriptor, with openat, renameat2, linkat
 * and unlinkat, instead of through the folder's path. open makes the folder when missing and holds
 * it as an O_DIRECTORY descriptor, and createNew, moveNoReplace and remove all work through that
 * descriptor.
 */
#include "host/server/services/download_folder.h"

#include "base/folders.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ryn {

std::optional<DownloadFolder> DownloadFolder::open()
{
    return open(Folders::downloads());
}

std::optional<DownloadFolder> DownloadFolder::open(const QString& path)
{
    if (!Folders::make(path))
        return std::nullopt;
    // O_DIRECTORY makes the open fail unless the path is a directory; O_CLOEXEC keeps the
    // descriptor out of child processes.
    FileDescriptor folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return std::nullopt;
    return DownloadFolder(path, std::move(folder));
}

DownloadFolder::DownloadFolder(QString path, FileDescriptor folder)
    : path_(std::move(path))
    , folder_(std::move(folder))
{
}

FileDescriptor DownloadFolder::createNew(const QString& name)
{
    // O_CREAT with O_EXCL fails on any existing name, and with O_NOFOLLOW a symbolic link there is
    // not followed; the umask can still narrow mode 0600.
    return FileDescriptor(::openat(folder_.get(), QFile::encodeName(name).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

DownloadFolder::Move DownloadFolder::moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(folder_.get(), source.constData(), folder_.get(), target.constData(), RENAME_NOREPLACE) == 0)
        return Move::moved;
    // With RENAME_NOREPLACE, EEXIST means the target name exists.
    if (errno == EEXIST)
        return Move::taken;
    // EINVAL or ENOSYS mean the flag or the call is not supported, which leads to the link
    // fallback; any other error is a failure.
    if (errno != EINVAL && errno != ENOSYS)
        return Move::failed;
    // A file system without the flag: a hard link also refuses a taken name.
    if (::linkat(folder_.get(), source.constData(), folder_.get(), target.constData(), 0) != 0)
        return errno == EEXIST ? Move::taken : Move::failed;
    ::unlinkat(folder_.get(), source.constData(), 0);
    return Move::moved;
}

bool DownloadFolder::remove(const QString& name)
{
    return ::unlinkat(folder_.get(), QFile::encodeName(name).constData(), 0) == 0;
}

} // namespace ryn
