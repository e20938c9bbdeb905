/*
 * Each getter reads the currently installed ports at every call instead of keeping a copy, and the
 * constructor relays the panel's portsChanged as changed, so QML bindings pick up the new objects
 * after an install.
 */
#include "panel/installed_ports.h"

#include "panel/panel.h"

namespace ryn {

InstalledPorts::InstalledPorts(QObject* parent) : QObject(parent)
{
    // A later Panel::install reaches every property through this one signal.
    connect(&Panel::instance(), &Panel::portsChanged, this, &InstalledPorts::changed);
}

HostStatus* InstalledPorts::hostStatus() const
{
    return Panel::ports().hostStatus;
}

ScreenSharing* InstalledPorts::screenSharing() const
{
    return Panel::ports().screenSharing;
}

BrowserLink* InstalledPorts::browserLink() const
{
    return Panel::ports().browserLink;
}

SavedDevices* InstalledPorts::devices() const
{
    return Panel::ports().devices;
}

OpenScreens* InstalledPorts::openScreens() const
{
    return Panel::ports().openScreens;
}

PanelSettings* InstalledPorts::settings() const
{
    return Panel::ports().settings;
}

PanelPermissions* InstalledPorts::permissions() const
{
    return Panel::ports().permissions;
}

PanelUpdates* InstalledPorts::updates() const
{
    return Panel::ports().updates;
}

ShortcutCatalog* InstalledPorts::shortcuts() const
{
    return Panel::ports().shortcuts;
}

HostOptions* InstalledPorts::host() const
{
    return Panel::ports().host;
}

} // namespace ryn
