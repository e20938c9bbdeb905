#pragma once

#include "app/host_panel_port.h"
#include "app/permissions_panel_port.h"
#include "app/settings_panel_port.h"
#include "app/shortcut_catalog_port.h"
#include "app/updates_panel_port.h"
#include "panel/panel.h"

#include <QObject>

namespace ryn {

class AppSettings;
class Coordinator;
class L10n;

// The settings page's ports on the application's objects, for the window that shows the panel to
// add to the panel's other ports before installing them:
//     settingsPagePorts.addTo(ports);
//     Panel::install(ports);
// Main thread; the objects outlive it.
class SettingsPagePorts : public QObject {
    Q_OBJECT

public:
    SettingsPagePorts(Coordinator& coordinator, AppSettings& settings, L10n& l10n, QuyenHeThong& quyen,
                      QObject* parent = nullptr);

    void addTo(Panel::Ports& ports);

private:
    SettingsPanelPort settings_;
    PermissionsPanelPort permissions_;
    UpdatesPanelPort updates_;
    HostPanelPort host_;
    ShortcutCatalogPort shortcuts_;
};

} // namespace ryn
