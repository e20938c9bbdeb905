#include "app/panel_root.h"

#include "app/desktop_shell.h"
#include "app/panel_ports.h"
#include "base/user_defaults.h"
#include "protocol/store/l10n.h"

namespace ryn {

PanelRoot panelRoot(Coordinator& coordinator, DesktopShell& shell, QObject& owner)
{
    auto* ports = new PanelPorts(coordinator, L10n::shared(), UserDefaults::standard(), &owner);
    ports->addDesktop(shell.services(), shell.settings());
    Panel::install(ports->ports());
    Panel::prepare(shell.engine());
    return {QStringLiteral("Ryn.Panel"),
            QStringLiteral("RootView"),
            {{QStringLiteral("coordinator"), QVariant::fromValue<QObject*>(&ports->coordinator())}}};
}

} // namespace ryn
