/*
 * Wraps a ServerCore so that every call, from whatever thread, runs as a synchronous task on the
 * server's own SerialQueue. The core is built, used and destroyed only inside those tasks, and
 * each method returns what its task computed. running_ records whether start succeeded, so the
 * core is stopped at most once however often stop is called, the destructor's call included. The
 * inspection methods copy what they need out of the core's context inside the task, so callers get
 * values and never references into state the queue owns.
 */
#include "tools/pairing-server/pairing_server.h"

#include "platform/crypto/random.h"
#include "tools/pairing-server/server_core.h"

namespace ryn::pairing_server {

PairingServer::PairingServer(const ServerOptions& options) : queue_(QStringLiteral("ryn.pairing.server"))
{
    // options is captured by reference, which holds because sync waits for the task to finish
    // before the constructor goes on.
    queue_.sync([this, &options] { core_ = std::make_unique<ServerCore>(options); });
}

PairingServer::~PairingServer()
{
    stop();
    // The core is destroyed on the queue, where it lives, after stop has closed its connections;
    // the crypto release is a separate, later task.
    queue_.sync([this] { core_.reset(); });
    // A task of its own, after the sockets that the last one let go of have gone.
    queue_.sync([] { crypto::releaseThreadState(); });
}

std::optional<QString> PairingServer::start()
{
    auto error = queue_.sync([this] { return core_->start(); });
    // running_ is set only when start reports no error, so stop reaches the core only after a
    // start that bound.
    running_ = !error;
    return error;
}

void PairingServer::stop()
{
    // exchange lets only the first stop after a successful start reach the core; later calls, the
    // destructor's among them, find false and do nothing.
    if (running_.exchange(false))
        queue_.sync([this] { core_->stop(); });
}

QList<quint16> PairingServer::plainPorts() const
{
    return queue_.sync([this] { return core_->listeners().plainPorts(); });
}

QList<quint16> PairingServer::tlsPorts() const
{
    return queue_.sync([this] { return core_->listeners().tlsPorts(); });
}

quint16 PairingServer::probePort() const
{
    return queue_.sync([this] { return core_->probePort(); });
}

QString PairingServer::host() const
{
    return queue_.sync([this] {
        const ServerOptions& options = core_->context().options;
        const QList<quint16> ports = core_->listeners().plainPorts();
        if (options.plain.isEmpty() || ports.isEmpty())
            return QString();
        return ListenAddress{options.plain.first().address, ports.first()}.text();
    });
}

QString PairingServer::stun() const
{
    return queue_.sync([this] { return core_->context().stun; });
}

bool PairingServer::servesPage() const
{
    return queue_.sync([this] { return core_->servesPage(); });
}

void PairingServer::setKnobs(const PairingKnobs& knobs)
{
    queue_.sync([this, &knobs] { core_->context().knobs = knobs; });
}

PairingKnobs PairingServer::knobs() const
{
    return queue_.sync([this] { return core_->context().knobs; });
}

void PairingServer::dropPipe(const QString& session)
{
    queue_.sync([this, &session] { core_->dropPipe(session); });
}

bool PairingServer::sendToHost(const QString& id, const QString& text)
{
    return queue_.sync([this, &id, &text] {
        ServerContext& context = core_->context();
        const auto host = context.registry.find(id);
        // The registry entry names the control connection by handle, which is looked up among the
        // open peers; no entry, no control, or a control no longer open all give false.
        Peer* control = host && host->control ? context.peers.find(*host->control) : nullptr;
        if (!control)
            return false;
        control->socket().sendText(text.toUtf8());
        return true;
    });
}

QList<HostView> PairingServer::hosts() const
{
    return queue_.sync([this] { return core_->hosts(); });
}

std::optional<HostView> PairingServer::hostByID(const QString& id) const
{
    // One queue task copies every host; the search by ID then runs on the caller's thread, over
    // that copy.
    for (const HostView& view : hosts()) {
        if (view.id == id)
            return view;
    }
    return std::nullopt;
}

QList<QJsonObject> PairingServer::reports() const
{
    return queue_.sync([this] {
        const auto& reports = core_->context().reports;
        // Copied inside the task, so the caller never touches the queue's container.
        return QList<QJsonObject>(reports.begin(), reports.end());
    });
}

QList<PendingJoin> PairingServer::pendingJoins() const
{
    return queue_.sync([this] { return core_->context().pipes.pending(); });
}

int PairingServer::connections() const
{
    return queue_.sync([this] { return int(core_->context().peers.size()); });
}

qint64 PairingServer::relayHeld() const
{
    return queue_.sync([this] { return core_->context().relay->held(); });
}

} // namespace ryn::pairing_server
