#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace ryn {

// The shortcut groups a remote-screen window's bar offers one button each for: the shortcut
// catalogue without the shortcuts the user hid, groups left empty dropped, in the catalogue's
// order. The catalogue's settings implement it. Main thread.
class ShortcutGroupSource : public QObject {
    Q_OBJECT

public:
    struct Group {
        QString titleKey; // the text key of the group's title; names the group's panel
        QString icon;     // a name of the symbol table
    };

    using QObject::QObject;

    virtual QList<Group> enabledGroups() const = 0;

signals:
    void enabledGroupsChanged();
};

} // namespace ryn
