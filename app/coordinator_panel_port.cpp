/*
 * Presents the application's Coordinator as the panel's PanelCoordinator. Role reads and writes go
 * to the coordinator's AppModeStore, translated between the two enums through the roles table. The
 * store's modeChanged is forwarded as the panel's own signal, while bootstrap and relay pass
 * straight through.
 */
#include "app/coordinator_panel_port.h"

#include "app/coordinator.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ryn {

namespace {

// The same roles on both sides, in the same order.
constexpr std::pair<AppMode::Value, PanelCoordinator::Mode> roles[] = {
    {AppMode::unset, PanelCoordinator::Unset},
    {AppMode::client, PanelCoordinator::Client},
    {AppMode::remote, PanelCoordinator::Remote},
};

PanelCoordinator::Mode panelMode(AppMode::Value mode)
{
    const auto* role = std::find_if(std::begin(roles), std::end(roles), [mode](auto r) { return r.first == mode; });
    // A value absent from the table maps to Unset rather than failing.
    return role != std::end(roles) ? role->second : PanelCoordinator::Unset;
}

AppMode::Value appMode(PanelCoordinator::Mode mode)
{
    const auto* role = std::find_if(std::begin(roles), std::end(roles), [mode](auto r) { return r.second == mode; });
    // Likewise, an unknown panel mode becomes AppMode::unset.
    return role != std::end(roles) ? role->first : AppMode::unset;
}

} // namespace

CoordinatorPanelPort::CoordinatorPanelPort(Coordinator& coordinator, QObject* parent)
    : PanelCoordinator(parent), coordinator_(coordinator)
{
    // Signal-to-signal forwarding, so panel listeners hear role changes made anywhere, not only
    // through setMode.
    connect(&coordinator.modeStore(), &AppModeStore::modeChanged, this, &PanelCoordinator::modeChanged);
}

PanelCoordinator::Mode CoordinatorPanelPort::mode() const
{
    return panelMode(coordinator_.modeStore().mode());
}

void CoordinatorPanelPort::setMode(Mode mode)
{
    coordinator_.modeStore().setMode(appMode(mode));
}

void CoordinatorPanelPort::bootstrap(bool force)
{
    coordinator_.bootstrap(force);
}

RelayLink* CoordinatorPanelPort::relay()
{
    // The coordinator makes the link on first use, so this pointer is never null.
    return &coordinator_.relay();
}

} // namespace ryn
