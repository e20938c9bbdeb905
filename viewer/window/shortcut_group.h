#pragma once

#include "viewer/window/mac_shortcut.h"

#include <QColor>
#include <QList>
#include <QString>

namespace ryn {

// One titled group of the shortcut catalogue.
struct ShortcutGroup {
    QString titleKey; // text key of the title ("sc.group." and a name); the group's identity
    QString icon;     // a name of the symbol table
    QColor tint;      // the group's accent
    QList<MacShortcut> items;

    bool operator==(const ShortcutGroup&) const = default;

    // The catalogue: five groups of 29 shortcuts in all, in the order they are offered. Made once.
    static const QList<ShortcutGroup>& all();
};

} // namespace ryn
