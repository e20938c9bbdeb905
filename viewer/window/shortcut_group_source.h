#pragma once

#include "viewer/window/shortcut_group.h"

#include <QList>
#include <QObject>

namespace ryn {

// The shortcut groups a remote-screen window's bar offers one button each for: the shortcut
// catalogue without the shortcuts the user hid, groups left empty dropped, in the catalogue's
// order. The catalogue's settings implement it. Main thread.
class ShortcutGroupSource : public QObject {
    Q_OBJECT

public:
    using Group = ShortcutGroup;

    using QObject::QObject;

    virtual QList<Group> enabledGroups() const = 0;

signals:
    void enabledGroupsChanged();
};

} // namespace ryn
