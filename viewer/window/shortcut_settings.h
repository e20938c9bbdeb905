#pragma once

#include "viewer/window/shortcut_group.h"
#include "viewer/window/shortcut_group_source.h"

#include <QSet>
#include <QString>

namespace ryn {

class UserDefaults;

// Which shortcuts of the catalogue the user hid, kept under "ryndo.shortcuts.disabled" as a list
// of names in no particular order. Names that match no shortcut hide nothing and are kept as they
// are. Every write stores the whole set; a plain assignment tells observers only of a change,
// setEnabled and reset always do. Main thread.
class ShortcutSettings : public ShortcutGroupSource {
    Q_OBJECT

public:
    static constexpr QLatin1StringView storedKey{"ryndo.shortcuts.disabled"};

    // The process's one instance, on the standard user defaults.
    static ShortcutSettings& shared();

    explicit ShortcutSettings(UserDefaults& defaults, QObject* parent = nullptr);

    const QSet<QString>& disabled() const { return disabled_; }
    void setDisabled(const QSet<QString>& names);
    void setEnabled(bool shown, const MacShortcut& shortcut);
    // Shows every shortcut again.
    void reset();

    // The catalogue without the hidden shortcuts, groups left empty dropped.
    QList<ShortcutGroup> enabledGroups() const override;
    // Every shortcut of the catalogue, hidden or not.
    static int totalCount();
    // The catalogue's shortcuts that are not hidden.
    int shownCount() const;

signals:
    void disabledChanged();

private:
    void store(const QSet<QString>& names);

    UserDefaults& defaults_;
    QSet<QString> disabled_;
};

} // namespace ryn
