#pragma once

#include "platform/desktop/desktop_entry.h"

#include <QHash>

#include <vector>

namespace ryn {

// The installed desktop entries, arranged for telling which one a window belongs to.
class DesktopEntryIndex {
public:
    DesktopEntryIndex() = default;
    explicit DesktopEntryIndex(std::vector<DesktopEntry> entries);

    const std::vector<DesktopEntry>& entries() const { return entries_; }
    const DesktopEntry* byId(const QString& id) const;
    const DesktopEntry* byStartupClass(const QString& windowClass) const;
    // By the id without ".desktop", or its last dotted part ("org.gnome.Calculator"), lower case.
    const DesktopEntry* byIdStem(const QString& name) const;
    // By the file name of the program the entry runs, lower case ("xterm" for "/usr/bin/xterm").
    const DesktopEntry* byProgram(const QString& name) const;

private:
    const DesktopEntry* lookup(const QHash<QString, qsizetype>& table, const QString& key) const;

    std::vector<DesktopEntry> entries_;
    QHash<QString, qsizetype> ids_;
    QHash<QString, qsizetype> startupClasses_;
    QHash<QString, qsizetype> stems_;
    QHash<QString, qsizetype> programs_;
};

} // namespace ryn
