/*
 * Builds every panel port from the coordinator, defaults and texts. ports() then hands them to the
 * panel as non-owning pointers, so this object must live as long as the installed ports.
 */
#include "app/panel_ports.h"

#include "app/coordinator.h"
#include "viewer/window/remote_screens_state.h"

namespace ryn {

PanelPorts::PanelPorts(Coordinator& coordinator, const L10n& l10n, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , coordinator_(coordinator)
    , legal_(l10n, coordinator_)
    , texts_(l10n)
    , defaults_(defaults)
    , app_(coordinator)
    , hostStatus_(coordinator.stream())
    , devices_(coordinator.devices())
{
}

PanelPorts::~PanelPorts()
{
    // Clears the panel's ports only if they are still this object's, so a later install by another
    // PanelPorts is left alone.
    if (Panel::ports().coordinator == &coordinator_)
        Panel::install({});
}

void PanelPorts::addDesktop(SystemServices& services)
{
    screenSharing_ = std::make_unique<ScreenSharingPanelPort>(services);
}

void PanelPorts::addScreens(RemoteScreens& screens)
{
    // Saved devices come from the coordinator, not from the devices_ port.
    openScreens_ = std::make_unique<OpenScreensPanelPort>(screens, RemoteScreensState::shared(), app_.devices());
}

Panel::Ports PanelPorts::ports()
{
    Panel::Ports ports;
    ports.coordinator = &coordinator_;
    ports.legal = &legal_;
    ports.texts = &texts_;
    ports.defaults = &defaults_;
    ports.hostStatus = &hostStatus_;
    ports.browserLink = &browserLink_;
    ports.devices = &devices_;
    // Null until addDesktop or addScreens has been called.
    ports.screenSharing = screenSharing_.get();
    ports.openScreens = openScreens_.get();
    return ports;
}

} // namespace ryn
