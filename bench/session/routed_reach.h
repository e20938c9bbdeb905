#pragma once

#include "bench/session/host_process.h"
#include "bench/session/screen_drawer.h"
#include "platform/net/testing/routed_network.h"
#include "platform/x11/xvfb_session.h"
#include "tools/pairing-server/testing/namespaced_pairing_server.h"
#include "viewer/client/stream_client.h"

#include <QSize>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace ryn::bench {

// Reaching a host by its ID across the routed namespaces (RoutedNetwork): the pairing server on
// the wide side behind TLS with a certificate from a certificate authority of its own, which this
// process then trusts, serving the browser viewer page; the host half (the session program) under an Xvfb of its own inside the
// host's namespace (abstract X sockets are per network namespace); viewers made in a namespace,
// their threads born there.
class RoutedReach {
public:
    using Network = test::RoutedNetwork;

    // `program`: the session program; `tag` keeps the namespaces apart from others.
    RoutedReach(QString program, const QString& tag);
    ~RoutedReach();

    RoutedReach(const RoutedReach&) = delete;
    RoutedReach& operator=(const RoutedReach&) = delete;

    // Makes the namespaces; false where they cannot be made (root, iproute2, veth links needed).
    bool createNetwork() { return network_.create(); }
    Network& network() { return network_; }

    // The server, then the host registered at it with its candidates known to it; the reason
    // when either did not start.
    std::optional<QString> startServer();
    std::optional<QString> startHost(QSize screen);

    pairing_server::PairingServer& server() { return pairing_.server(); }
    // The pairing host text the viewers dial ("203.0.113.10:port").
    QString pairingHost() const { return pairing_.host(); }
    // The server's certificate, for a browser that opens the page it serves.
    QString certificateFile() const { return pairing_.certificateFile(); }
    HostProcess& host() { return *host_; }
    // The host's program log so far.
    QString hostLog() const;

    // A drawer on the host's screen, its thread born in the host's namespace; nothing before the
    // host started or where that namespace cannot be entered.
    std::unique_ptr<ScreenDrawer> makeDrawer();

    // A viewer dialling through the server, made inside `place`'s namespace.
    std::shared_ptr<StreamClient> makeViewer(StreamClient::Services services, Network::Place place = Network::viewer);

private:
    const QString program_;
    QTemporaryDir folder_;
    Network network_;
    test::NamespacedPairingServer pairing_;
    XvfbSession xvfb_;
    QSize screen_;
    std::unique_ptr<HostProcess> host_;
};

} // namespace ryn::bench
