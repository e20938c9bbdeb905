#pragma once

// Small checks on files for tests.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>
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

// Every file, folder and link below `folder`, hidden ones too, relative to it and sorted.
inline QStringList treeBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Names `downloads` as the download folder in the user folders file of `config`, for whoever has
// that as XDG_CONFIG_HOME. False when that file cannot be written.
inline bool writeDownloadFolder(const QString& downloads, const QString& config)
{
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (!QDir().mkpath(config) || !dirs.open(QIODevice::WriteOnly))
        return false;
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads) + "\"\n");
    return dirs.flush();
}

// Makes `downloads` this process's download folder, through the user folders file of `config`,
// which becomes XDG_CONFIG_HOME. False when that file cannot be written.
inline bool useDownloadFolder(const QString& downloads, const QString& config)
{
    if (!writeDownloadFolder(downloads, config))
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    return true;
}

// While it lives, writes past `bytes` into any file fail as on a full disk: the process's
// file-size limit, with the signal that would end the program ignored (the writes fail with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &before_) != 0)
            return;
        rlimit small = before_;
        small.rlim_cur = bytes;
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { lift(); }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return set_; }
    void lift()
    {
        if (!set_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
        set_ = false;
    }

private:
    rlimit before_ {};
    void (*signal_)(int) = SIG_DFL;
    bool set_ = false;
};

} // namespace ryn::testing
