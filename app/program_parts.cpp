#include "app/program_parts.h"

#include "app/logged_host_checks.h"
#include "app/logged_toasts.h"
#include "app/offline_relay_link.h"
#include "app/packaged_updater.h"
#include "base/bundle_info.h"
#include "host/server/host_services.h"
#include "power/host_power_manager.h"

namespace ryn {

Coordinator::Parts programParts(CaptureSource& capture, CommandRunner& tools, quint16 port)
{
    Coordinator::Parts parts;
    parts.makeServer = [&capture, port] {
        auto server = std::make_unique<StreamServer>(&capture);
        addHostServices(*server);
        server->setPort(port);
        return server;
    };
    parts.makePower = [&tools] { return HostPowerManager::forThisMachine(tools); };
    parts.makeRelay = [](StreamServer&, RelayLink::SessionHandler) {
        return std::make_unique<OfflineRelayLink>(BundleInfo::pairingHost());
    };
    parts.makeHostChecks = [] { return std::make_unique<LoggedHostChecks>(); };
    parts.makeToasts = [] { return std::make_unique<LoggedToasts>(); };
    parts.makeUpdater = [] { return std::make_unique<PackagedUpdater>(); };
    return parts;
}

} // namespace ryn
