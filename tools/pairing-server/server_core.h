#pragma once

#include "tools/pairing-server/host_control.h"
#include "tools/pairing-server/listeners.h"
#include "tools/pairing-server/pairing_views.h"
#include "tools/pairing-server/pipe_relay.h"
#include "tools/pairing-server/probe_port.h"
#include "tools/pairing-server/server_context.h"
#include "tools/pairing-server/viewer_calls.h"
#include "tools/pairing-server/viewer_page.h"

#include <QTimer>

#include <memory>

namespace ryn::pairing_server {

// Everything the server runs, on its queue: the listeners and the probe port, the connections,
// which each become a host's control link, a viewer's call or wait, or a pipe's side by their first
// message, and the handlers of each kind.
class ServerCore {
public:
    explicit ServerCore(const ServerOptions& options);
    ~ServerCore();

    // The reason when the server cannot run: an unusable data file or certificate, a port taken.
    std::optional<QString> start();
    // Stops listening, closes every connection with a close frame and saves the bindings.
    void stop();

    ServerContext& context() { return context_; }
    const Listeners& listeners() const { return listeners_; }
    quint16 probePort() const { return probe_ ? probe_->port() : 0; }
    bool servesPage() const { return page_.has_value(); }

    QList<HostView> hosts() const;
    void dropPipe(const QString& session) { relay_.drop(session); }

private:
    void accept(QTcpSocket* socket);
    void message(Peer::Id id, const QByteArray& message, bool text);
    void first(Peer& peer, const QJsonObject& message);
    void closeStranger(Peer& peer);
    void gone(Peer::Id id);
    QString stunEndpoint() const;
    void loadPage();

    Listeners listeners_;
    std::unique_ptr<ProbePort> probe_;
    std::optional<ViewerPage> page_;
    ServerContext context_;
    HostControl hostControl_;
    ViewerCalls viewerCalls_;
    PipeRelay relay_;
    QTimer expiry_;
};

} // namespace ryn::pairing_server
