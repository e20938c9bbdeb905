/*
 * Builds the panel's ports from the coordinator and the shell, adds the settings page's ports to
 * the same set, and installs them. It then prepares the shell's engine and names the root QML
 * type, handing it the coordinator as a property.
 */
#include "app/panel_root.h"

#include "app/desktop_shell.h"
#include "app/panel_ports.h"
#include "app/settings_page_ports.h"
#include "base/user_defaults.h"
#include "platform/x11/quyen_he_thong.h"
#include "protocol/store/l10n.h"

namespace ryn {

PanelRoot panelRoot(Coordinator& coordinator, DesktopShell& shell, QObject& owner)
{
    auto* ports = new PanelPorts(coordinator, L10n::shared(), UserDefaults::standard(), &owner);
    ports->addDesktop(shell.services());
    if (RemoteScreens* screens = shell.screens())
        ports->addScreens(*screens);
    auto* settingsPorts =
        new SettingsPagePorts(coordinator, shell.settings(), L10n::shared(), QuyenHeThong::shared(), &owner);
    Panel::Ports installed = ports->ports();
    // The settings page's ports must join the set before it is moved into Panel::install, which
    // takes the whole set at once.
    settingsPorts->addTo(installed);
    Panel::install(std::move(installed));
    Panel::prepare(shell.engine());
    return {QStringLiteral("Ryn.Panel"),
            QStringLiteral("RootView"),
            {{QStringLiteral("coordinator"), QVariant::fromValue<QObject*>(&ports->coordinator())}}};
}

} // namespace ryn
