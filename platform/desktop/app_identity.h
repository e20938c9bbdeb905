#pragma once

#include "platform/desktop/desktop_entry.h"
#include "platform/x11/x_display.h"

#include <QHash>

#include <optional>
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

// Which application a top-level window belongs to: its process (from _NET_WM_PID) and its
// application id, the id of its desktop entry. The entry is found, in this order, by the
// application id GTK sets (_GTK_APPLICATION_ID), by the entry's StartupWMClass, by the window's
// WM_CLASS naming the entry's id, and by WM_CLASS naming the program the entry runs. A window that
// matches no entry takes its WM_CLASS class (else its instance) as id; one without WM_CLASS has
// none (an empty id).
struct AppIdentity {
    std::optional<qint32> pid;
    QString appId;

    static AppIdentity of(XDisplay& display, XWindow window, const DesktopEntryIndex& entries);
};

} // namespace ryn
