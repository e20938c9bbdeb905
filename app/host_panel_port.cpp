#include "app/host_panel_port.h"

#include "app/coordinator.h"
#include "base/stream_log.h"
#include "pairing/relay_dialer.h"
#include "power/wake_on_lan.h"

namespace ryn {

HostPanelPort::HostPanelPort(Coordinator& coordinator, FileRevealer revealer, QObject* parent)
    : HostOptions(parent), coordinator_(coordinator), revealer_(std::move(revealer))
{
    connect(&coordinator_.stream(), &StreamServer::allowsDirectLANChanged, this, &HostOptions::allowsDirectLANChanged);
}

QObject* HostPanelPort::power() const
{
    return &coordinator_.power();
}

bool HostPanelPort::allowsDirectLAN() const
{
    return coordinator_.stream().allowsDirectLAN();
}

void HostPanelPort::setAllowsDirectLAN(bool allowed)
{
    coordinator_.stream().setAllowsDirectLAN(allowed);
}

QString HostPanelPort::defaultRelayHost() const
{
    return RelayDialer::defaultHost();
}

QVariantMap HostPanelPort::primaryInterface() const
{
    const auto found = WakeOnLAN::primaryInterface();
    if (!found)
        return {};
    return {{QStringLiteral("ip"), found->ip}, {QStringLiteral("mac"), found->mac}};
}

void HostPanelPort::revealLog()
{
    revealer_.reveal(streamLogFile());
}

} // namespace ryn
