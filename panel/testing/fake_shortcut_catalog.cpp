/*
 * Serves a fixed table of shortcut groups to the settings page and keeps the hidden names in a
 * list of its own. groups() walks the table into nested variant maps, marking an item available
 * unless its name is in the unavailable list. The two counts walk the same table flattened by
 * catalogued(). setEnabled adds or removes a name in disabled_ and emits disabledChanged on each
 * call, and reset empties the list.
 */
#include "panel/testing/fake_shortcut_catalog.h"

#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace ryn::test {

namespace {

// One titled group; each item pairs a text key with the chord shown, both string literals with
// static storage.
struct Group {
    const char* titleKey;
    std::vector<std::pair<const char*, const char*>> items;
};

// The order here is the order groups() returns and catalogued() flattens: 8 + 4 + 7 + 6 + 4 gives
// 29 names.
const std::vector<Group> catalogue = {
    {"sc.group.screen",
     {{"sc.showDesktop", "Super+D"}, {"sc.missionControl", "Ctrl+↑"}, {"sc.appWindows", "Ctrl+↓"},
      {"sc.spaceLeft", "Ctrl+Alt+←"}, {"sc.spaceRight", "Ctrl+Alt+→"}, {"sc.minimise", "Super+M"},
      {"sc.closeWindow", "Ctrl+W"}, {"sc.fullscreen", "F11"}}},
    {"sc.group.find", {{"sc.spotlight", "Super+Space"}, {"sc.launchpad", "F4"}, {"sc.find", "Ctrl+F"}, {"sc.newTab", "Ctrl+T"}}},
    {"sc.group.edit",
     {{"sc.copy", "Ctrl+C"}, {"sc.paste", "Ctrl+V"}, {"sc.cut", "Ctrl+X"}, {"sc.selectAll", "Ctrl+A"},
      {"sc.undo", "Ctrl+Z"}, {"sc.redo", "Ctrl+Shift+Z"}, {"sc.save", "Ctrl+S"}}},
    {"sc.group.window",
     {{"sc.tileLeft", "Super+←"}, {"sc.tileRight", "Super+→"}, {"sc.tileTop", "Ctrl+Alt+↑"},
      {"sc.tileBottom", "Ctrl+Alt+↓"}, {"sc.tileFill", "Super+↑"}, {"sc.tileRestore", "Super+↓"}}},
    {"sc.group.system",
     {{"sc.screenshot", "Shift+Print"}, {"sc.forceQuit", "Alt+Super+Esc"}, {"sc.lock", "Super+L"}, {"sc.quitApp", "Ctrl+Q"}}},
};

// The shortcuts no Linux desktop offers to other programs, as the window's catalogue has them.
const QStringList unavailable{"sc.missionControl", "sc.appWindows", "sc.spotlight", "sc.launchpad"};

// Every catalogued name in table order, rebuilt on each call.
QStringList catalogued()
{
    QStringList names;
    for (const Group& group : catalogue) {
        for (const auto& [name, combo] : group.items)
            names << QString::fromLatin1(name);
    }
    return names;
}

} // namespace

QVariantList FakeShortcutCatalog::groups() const
{
    QVariantList groups;
    for (const Group& group : catalogue) {
        QVariantList items;
        for (const auto& [name, combo] : group.items) {
            // The chord goes through fromUtf8 because several hold arrows outside Latin-1, while
            // the keys are plain ASCII.
            items << QVariantMap{{QStringLiteral("nameKey"), QString::fromLatin1(name)},
                                 {QStringLiteral("combo"), QString::fromUtf8(combo)},
                                 {QStringLiteral("available"), !unavailable.contains(QLatin1String(name))}};
        }
        groups << QVariantMap{{QStringLiteral("titleKey"), QString::fromLatin1(group.titleKey)},
                              {QStringLiteral("items"), items}};
    }
    return groups;
}

int FakeShortcutCatalog::totalCount() const
{
    return int(catalogued().size());
}

int FakeShortcutCatalog::shownCount() const
{
    const QStringList names = catalogued();
    // Counts catalogued names not in disabled_, so a hidden name outside the table lowers nothing.
    // With 29 names and disabled_ holding "sc.copy" and "x.other", the result is 28.
    return int(std::count_if(names.begin(), names.end(), [this](const QString& name) { return !disabled_.contains(name); }));
}

void FakeShortcutCatalog::setEnabled(const QString& nameKey, bool enabled)
{
    // Enabling removes every copy of the name, and disabling appends it only when absent, so this
    // method never adds a duplicate.
    if (enabled)
        disabled_.removeAll(nameKey);
    else if (!disabled_.contains(nameKey))
        disabled_ << nameKey;
    // Emitted on every call, also when the list did not change.
    emit disabledChanged();
}

void FakeShortcutCatalog::reset()
{
    disabled_.clear();
    emit disabledChanged();
}

void FakeShortcutCatalog::hide(const QString& nameKey)
{
    // The name is not checked against the catalogue, so any name is stored.
    setEnabled(nameKey, false);
}

} // namespace ryn::test
