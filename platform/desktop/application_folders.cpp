/*
 * Lists desktop entries by walking each XDG applications folder in precedence order. Each file's
 * id is derived from its path, and only the first file that loads for each id is kept. find looks
 * an id up through a full scan.
 */
#include "platform/desktop/application_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace ryn {

namespace {

// The desktop files below one folder with their ids, sorted by path so that every scan sees them
// in the same order.
std::vector<std::pair<QString, QString>> desktopFilesIn(const QString& folder)
{
    std::vector<std::pair<QString, QString>> files;
    const QDir root(folder);
    // Only readable files whose names end in .desktop, found at any depth of subfolder.
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString id = root.relativeFilePath(path);
        // kde/konsole.desktop below the folder becomes the id kde-konsole.desktop.
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        files.emplace_back(path, id);
    }
    // Pairs sort by path first, so the files of one folder are always visited in the same order,
    // and that order decides which of two paths with the same id wins.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

QStringList ApplicationFolders::folders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::vector<DesktopEntry> ApplicationFolders::scan()
{
    std::vector<DesktopEntry> entries;
    QSet<QString> taken;
    const QString locale = DesktopEntry::messagesLocale();
    for (const QString& folder : folders()) {
        for (const auto& [path, id] : desktopFilesIn(folder)) {
            // A file that failed to load never took its id, so a later folder's file with that id
            // can still win.
            if (taken.contains(id))
                continue;
            std::optional<DesktopEntry> entry = DesktopEntry::load(path, id, locale);
            if (!entry)
                continue;
            // The id is taken before the hidden check, so a hidden entry claims its id and drops
            // entries with that id from every later folder.
            taken.insert(id);
            if (!entry->hidden)
                entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::optional<DesktopEntry> ApplicationFolders::find(const QString& id)
{
    // Refused ids never reach scan, so no folder is read for them.
    if (!isSafeId(id))
        return std::nullopt;
    // find loads and compares every entry, so each call costs as much as a full scan.
    for (DesktopEntry& entry : scan()) {
        if (entry.id == id)
            return std::move(entry);
    }
    return std::nullopt;
}

bool ApplicationFolders::isSafeId(const QString& id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1String(".."))
        && !id.contains(QChar(0));
}

} // namespace ryn
