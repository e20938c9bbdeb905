/*
 * Rebuilds the entry index only when the modification stamps of the application folders and all
 * their subfolders differ from those of the last build. The stamp lists are compared as a whole,
 * so a folder appearing, vanishing or changing position also triggers a rescan.
 */
#include "platform/desktop/desktop_entry_cache.h"

#include "platform/desktop/application_folders.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace ryn {

const DesktopEntryIndex& DesktopEntryCache::current()
{
    QStringList stamps = folderStamps();
    // The first call always builds, because index_ starts empty.
    if (!index_ || stamps != stamps_) {
        // emplace destroys the old index, so pointers handed out by earlier lookups become
        // invalid.
        index_.emplace(ApplicationFolders::scan());
        stamps_ = std::move(stamps);
    }
    return *index_;
}

QStringList DesktopEntryCache::folderStamps()
{
    QStringList stamps;
    // Nanoseconds: two changes within one millisecond must not look like one.
    const auto stamp = [&](const QString& folder) {
        struct stat info {};
        const bool exists = ::stat(QFile::encodeName(folder).constData(), &info) == 0;
        stamps << folder + QLatin1Char('@')
                + (exists ? QString::number(info.st_mtim.tv_sec) + QLatin1Char('.') + QString::number(info.st_mtim.tv_nsec)
                          : QStringLiteral("-"));
    };
    for (const QString& folder : ApplicationFolders::folders()) {
        stamp(folder);
        // Subfolders are stamped too, because entries may sit below them and a change there leaves
        // the top folder's time untouched.
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            stamp(it.next());
    }
    return stamps;
}

} // namespace ryn
