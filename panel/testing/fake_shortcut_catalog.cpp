#include "panel/testing/fake_shortcut_catalog.h"

#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace ryn::test {

namespace {

struct Group {
    const char* titleKey;
    std::vector<std::pair<const char*, const char*>> items;
};

const std::vector<Group> catalogue = {
    {"sc.group.screen",
     {{"sc.showDesktop", "Super+D"}, {"sc.missionControl", "Super+W"}, {"sc.appWindows", "Super+A"},
      {"sc.spaceLeft", "Ctrl+Alt+Left"}, {"sc.spaceRight", "Ctrl+Alt+Right"}, {"sc.fullscreen", "F11"},
      {"sc.minimise", "Super+H"}, {"sc.closeWindow", "Alt+F4"}}},
    {"sc.group.find", {{"sc.spotlight", "Super"}, {"sc.launchpad", "Super+S"}, {"sc.find", "Ctrl+F"}, {"sc.newTab", "Ctrl+T"}}},
    {"sc.group.edit",
     {{"sc.copy", "Ctrl+C"}, {"sc.paste", "Ctrl+V"}, {"sc.cut", "Ctrl+X"}, {"sc.selectAll", "Ctrl+A"},
      {"sc.undo", "Ctrl+Z"}, {"sc.redo", "Ctrl+Shift+Z"}, {"sc.save", "Ctrl+S"}}},
    {"sc.group.window",
     {{"sc.tileLeft", "Super+Left"}, {"sc.tileRight", "Super+Right"}, {"sc.tileTop", "Super+Up"},
      {"sc.tileBottom", "Super+Down"}, {"sc.tileFill", "Super+F"}, {"sc.tileRestore", "Super+R"}}},
    {"sc.group.system",
     {{"sc.screenshot", "Print"}, {"sc.forceQuit", "Ctrl+Alt+Esc"}, {"sc.lock", "Super+L"}, {"sc.quitApp", "Ctrl+Q"}}},
};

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
            items << QVariantMap{{QStringLiteral("nameKey"), QString::fromLatin1(name)},
                                 {QStringLiteral("combo"), QString::fromLatin1(combo)}};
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
    return int(std::count_if(names.begin(), names.end(), [this](const QString& name) { return !disabled_.contains(name); }));
}

void FakeShortcutCatalog::setEnabled(const QString& nameKey, bool enabled)
{
    if (enabled)
        disabled_.removeAll(nameKey);
    else if (!disabled_.contains(nameKey))
        disabled_ << nameKey;
    emit disabledChanged();
}

void FakeShortcutCatalog::reset()
{
    disabled_.clear();
    emit disabledChanged();
}

void FakeShortcutCatalog::hide(const QString& nameKey)
{
    setEnabled(nameKey, false);
}

} // namespace ryn::test
