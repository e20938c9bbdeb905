#pragma once

#include "platform/desktop/desktop_entry_index.h"

#include <QStringList>

#include <optional>

namespace ryn {

// The desktop entries of the application folders, read again only when a folder has changed (an
// entry added, removed or renamed changes its folder), so that telling windows apart stays cheap.
// Used from one thread.
class DesktopEntryCache {
public:
    const DesktopEntryIndex& current();

private:
    static QStringList folderStamps();

    QStringList stamps_;
    std::optional<DesktopEntryIndex> index_;
};

} // namespace ryn
