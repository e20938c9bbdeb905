#pragma once

#include "tools/pairing-server/host_control.h"
#include "tools/pairing-server/io_threads.h"
#include "tools/pairing-server/listeners.h"
#include "tools/pairing-server/pairing_views.h"
#include "tools/pairing-server/pipe_relay.h"
#include "tools/pairing-server/probe_port.h"
#include "tools/pairing-server/server_context.h"
#include "tools/pairing-server/viewer_calls.h"
#include "tools/pairing-server/viewer_page.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace ryn::pairing_server {

// Everything the server runs. The connections live on the I/O threads (ClientConnection); the
// rest runs on the server's queue, where this object lives: the connections' handles, which each
// become a host's control link, a viewer's call or wait, or a pipe's side by their first message,
// and the handlers of each kind.
class ServerCore {
public:
    explicit ServerCore(const ServerOptions& options);
    // Ends every connection and the I/O threads.
    ~ServerCore();

    // The reason when the server cannot run: an unusable data file or certificate, a port taken.
    std::optional<QString> start();
    // Stops listening, closes every connection with a close frame and saves the bindings.
    void stop();

    ServerContext& context() { return context_; }
    const Listeners& listeners() const { return listeners_; }
    quint16 probePort() const { return probe_ ? probe_->port() : 0; }
    bool servesPage() const { return page_ != nullptr; }

    QList<HostView> hosts() const;
    void dropPipe(const QString& session) { relay_.drop(session); }

private:
    void post(std::function<void()> task);
    std::shared_ptr<const ConnectionSettings> connectionSettings();
    void accept(std::shared_ptr<ClientConnection> connection);
    void awaitFirstMessage(Peer& peer);
    void forwarded(Peer::Id id, const QHostAddress& address, quint16 port);
    void message(Peer::Id id, const QByteArray& message, bool text, const RelayHoldPtr& hold);
    void first(Peer& peer, const QJsonObject& message);
    void closeStranger(Peer& peer);
    void gone(Peer::Id id);
    QString stunEndpoint() const;
    void loadPage();

    // Where the I/O threads' news comes to the server's queue; it outlives them.
    QObject inbox_;
    IoThreads io_;
    ServerContext context_;
    Listeners listeners_;
    std::unique_ptr<ProbePort> probe_;
    std::shared_ptr<const ViewerPage> page_;
    HostControl hostControl_;
    ViewerCalls viewerCalls_;
    PipeRelay relay_;
    QTimer expiry_;
    QTimer refusalSummary_;
    QTimer silenceCheck_;
    QTimer giveBackMemory_;
};

} // namespace ryn::pairing_server
