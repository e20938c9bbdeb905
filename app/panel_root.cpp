#include "app/panel_root.h"

#include "app/placeholder_panel.h"
#include "protocol/store/l10n.h"

namespace ryn {

PanelRoot panelRoot(Coordinator& coordinator, DesktopShell&, QObject& owner)
{
    return {QStringLiteral("Ryn.Shell"),
            QStringLiteral("PlaceholderRoot"),
            {{QStringLiteral("panel"), QVariant::fromValue<QObject*>(new PlaceholderPanel(coordinator, &owner))},
             {QStringLiteral("l10n"), QVariant::fromValue<QObject*>(&L10n::shared())}}};
}

} // namespace ryn
