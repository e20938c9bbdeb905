/*
 * Owns the settings page's port objects, built over the application's objects, and lends pointers
 * to them, so this object must outlive any Panel::Ports that addTo fills.
 */
#include "app/settings_page_ports.h"

#include "app/coordinator.h"
#include "app/display_settings_port.h"
#include "viewer/window/shortcut_settings.h"

namespace ryn {

SettingsPagePorts::SettingsPagePorts(Coordinator& coordinator, AppSettings& settings, L10n& l10n, QuyenHeThong& quyen,
                                     QObject* parent)
    : QObject(parent), settings_(settings, l10n), permissions_(quyen), updates_(coordinator.updates()), host_(coordinator, coordinator.tools()),
      shortcuts_(ShortcutSettings::shared())
{
}

void SettingsPagePorts::addTo(Panel::Ports& ports)
{
    ports.settings = &settings_;
    ports.permissions = &permissions_;
    ports.updates = &updates_;
    ports.host = &host_;
    ports.shortcuts = &shortcuts_;
    // Displays get a factory, not a shared object: each call makes a new DisplaySettingsPort owned
    // by the caller.
    ports.displays = [] { return std::make_unique<DisplaySettingsPort>(); };
}

} // namespace ryn
