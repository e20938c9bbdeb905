#include "app/program_parts.h"

#include "app/logged_host_checks.h"
#include "app/logged_toasts.h"
#include "app/packaged_updater.h"
#include "base/bundle_info.h"
#include "host/server/host_services.h"
#include "pairing/pairing_link.h"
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
    parts.makeRelay = [](StreamServer& server, RelayLink::SessionHandler onSession) {
        PairingLink::Options options;
        options.host = BundleInfo::pairingHost();
        // The port the listener holds, or the one it asks for while it holds none; none while it
        // is not to listen, so no caller is sent to a port another program may hold.
        options.listeningPort = [&server] {
            const quint16 listening = server.listeningPort();
            return listening != 0 ? listening : server.listens() ? quint16(server.port()) : quint16(0);
        };
        options.allowsDirectLAN = [&server] { return server.allowsDirectLAN(); };
        // Session pipes are handed over onto the server's queue, where it takes them.
        options.sessionHome = server.queue().thread();
        return std::make_unique<PairingLink>(server.identity(), std::move(onSession), std::move(options));
    };
    parts.makeHostChecks = [] { return std::make_unique<LoggedHostChecks>(); };
    parts.makeToasts = [] { return std::make_unique<LoggedToasts>(); };
    parts.makeUpdater = [] { return std::make_unique<PackagedUpdater>(); };
    parts.tools = &tools;
    return parts;
}

} // namespace ryn
