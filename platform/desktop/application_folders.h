#pragma once

#include "platform/desktop/desktop_entry.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace ryn {

// The desktop entries of the XDG application folders: $XDG_DATA_HOME/applications first, then
// the "applications" folder of each $XDG_DATA_DIRS entry. Everything is read at the time of the
// call, so that an application installed after the program started is found.
struct ApplicationFolders {
    static QStringList folders();

    // Every entry once, in folder order (each folder's files by path): the first file with an id
    // wins, a hidden one included, which removes that id. Hidden entries are not returned;
    // unreadable or malformed files are skipped as if absent.
    static std::vector<DesktopEntry> scan();

    // The entry with exactly this id. An id that could name a path outside the folders ("/" or
    // ".." in it) is refused without touching the file system.
    static std::optional<DesktopEntry> find(const QString& id);

    static bool isSafeId(const QString& id);
};

} // namespace ryn
