/*
 * Keeps the hidden shortcut names in memory and in the user defaults, and filters the catalogue
 * with them. Every write goes through store, which replaces the whole set and saves it as a list.
 * The constructor relays disabledChanged to enabledGroupsChanged, so watchers of the group source
 * hear each write that signals.
 */
#include "viewer/window/shortcut_settings.h"

#include "base/user_defaults.h"

#include <QStringList>

namespace ryn {

namespace {

// A stored value that is not a list of texts hides nothing.
QSet<QString> storedNames(const UserDefaults& defaults)
{
    // Read only here, at construction; later changes to the stored value are not seen.
    const QStringList names = defaults.stringList(ShortcutSettings::storedKey);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

ShortcutSettings& ShortcutSettings::shared()
{
    static ShortcutSettings settings(UserDefaults::standard());
    return settings;
}

ShortcutSettings::ShortcutSettings(UserDefaults& defaults, QObject* parent)
    : ShortcutGroupSource(parent), defaults_(defaults), disabled_(storedNames(defaults))
{
    connect(this, &ShortcutSettings::disabledChanged, this, &ShortcutGroupSource::enabledGroupsChanged);
}

void ShortcutSettings::setDisabled(const QSet<QString>& names)
{
    // Compared before store overwrites disabled_; the write itself happens whether or not anything
    // changed.
    const bool changed = names != disabled_;
    store(names);
    if (changed)
        emit disabledChanged();
}

void ShortcutSettings::setEnabled(bool shown, const MacShortcut& shortcut)
{
    // Works on a copy and always signals, even when the name was already in the wanted state.
    QSet<QString> names = disabled_;
    if (shown)
        names.remove(shortcut.nameKey);
    else
        names.insert(shortcut.nameKey);
    store(names);
    emit disabledChanged();
}

void ShortcutSettings::reset()
{
    store({});
    emit disabledChanged();
}

void ShortcutSettings::store(const QSet<QString>& names)
{
    disabled_ = names;
    defaults_.setValue(storedKey, QStringList(names.cbegin(), names.cend()));
}

QList<ShortcutGroup> ShortcutSettings::enabledGroups() const
{
    QList<ShortcutGroup> groups;
    for (const ShortcutGroup& group : ShortcutGroup::all()) {
        ShortcutGroup shown = group;
        // Filters a copy, so the shared catalogue stays whole.
        shown.items.removeIf([this](const MacShortcut& item) { return disabled_.contains(item.nameKey); });
        if (!shown.items.isEmpty())
            groups.append(std::move(shown));
    }
    return groups;
}

int ShortcutSettings::totalCount()
{
    int count = 0;
    for (const ShortcutGroup& group : ShortcutGroup::all())
        count += int(group.items.size());
    return count;
}

int ShortcutSettings::shownCount() const
{
    int count = 0;
    for (const ShortcutGroup& group : enabledGroups())
        count += int(group.items.size());
    return count;
}

} // namespace ryn
