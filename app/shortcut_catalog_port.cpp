/*
 * Presents the shortcut catalogue and the user's disabled set to the settings page as QVariant
 * lists and maps. The catalogue is read from ShortcutGroup::all on each call, while the disabled
 * set and shown count live in ShortcutSettings, whose change signal is relayed.
 */
#include "app/shortcut_catalog_port.h"

#include "viewer/window/shortcut_group.h"
#include "viewer/window/shortcut_settings.h"

#include <QVariantMap>

#include <algorithm>

namespace ryn {

ShortcutCatalogPort::ShortcutCatalogPort(ShortcutSettings& settings, QObject* parent)
    : ShortcutCatalog(parent), settings_(settings)
{
    connect(&settings_, &ShortcutSettings::disabledChanged, this, &ShortcutCatalog::disabledChanged);
}

// Each group becomes a map with titleKey and items, and each item a map with nameKey, combo and
// available.
QVariantList ShortcutCatalogPort::groups() const
{
    QVariantList groups;
    for (const ShortcutGroup& group : ShortcutGroup::all()) {
        QVariantList items;
        for (const MacShortcut& shortcut : group.items) {
            items << QVariantMap{{QStringLiteral("nameKey"), shortcut.nameKey},
                                 {QStringLiteral("combo"), shortcut.combo},
                                 {QStringLiteral("available"), shortcut.available}};
        }
        groups << QVariantMap{{QStringLiteral("titleKey"), group.titleKey}, {QStringLiteral("items"), items}};
    }
    return groups;
}

QStringList ShortcutCatalogPort::disabled() const
{
    // Sorted so the order does not depend on how the settings hold the set; stored names absent
    // from the catalogue are listed too.
    QStringList names(settings_.disabled().begin(), settings_.disabled().end());
    names.sort();
    return names;
}

int ShortcutCatalogPort::totalCount() const
{
    return ShortcutSettings::totalCount();
}

int ShortcutCatalogPort::shownCount() const
{
    return settings_.shownCount();
}

void ShortcutCatalogPort::setEnabled(const QString& nameKey, bool enabled)
{
    // A name found in no group is ignored, so the settings get no call and emit no signal.
    for (const ShortcutGroup& group : ShortcutGroup::all()) {
        const auto found = std::find_if(group.items.begin(), group.items.end(),
                                        [&](const MacShortcut& shortcut) { return shortcut.nameKey == nameKey; });
        if (found != group.items.end()) {
            settings_.setEnabled(enabled, *found);
            return;
        }
    }
}

void ShortcutCatalogPort::reset()
{
    settings_.reset();
}

} // namespace ryn
