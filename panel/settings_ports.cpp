/*
 * Exposes the settings page's ports to QML by reading them from the panel on every call. Because
 * each getter asks `Panel::ports()` anew, a QML binding re-evaluated after `changed` sees the
 * newly installed objects.
 */
#include "panel/settings_ports.h"

#include "panel/panel.h"

namespace ryn {

SettingsPorts::SettingsPorts(QObject* parent) : QObject(parent)
{
    // Forwarding portsChanged as `changed` is what makes every property below notify together.
    connect(&Panel::instance(), &Panel::portsChanged, this, &SettingsPorts::changed);
}

PanelSettings* SettingsPorts::settings() const
{
    return Panel::ports().settings;
}

PanelPermissions* SettingsPorts::permissions() const
{
    return Panel::ports().permissions;
}

PanelUpdates* SettingsPorts::updates() const
{
    return Panel::ports().updates;
}

ShortcutCatalog* SettingsPorts::shortcuts() const
{
    return Panel::ports().shortcuts;
}

HostOptions* SettingsPorts::host() const
{
    return Panel::ports().host;
}

} // namespace ryn
