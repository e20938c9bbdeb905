/*
 * Runs the pairing server on one queue. Connections accepted on the I/O threads are posted here,
 * and each becomes a Peer. A peer's first JSON text message decides its kind, and its later
 * messages go to that kind's handler: host control, viewer calls or the pipe relay. start() loads
 * the binding registry and the page, opens the listeners and the UDP probe port, and then starts
 * four timers. Every socket callback captures the peer's id rather than a pointer and looks it up
 * again, because the peer may have gone in the meantime.
 */
#include "tools/pairing-server/server_core.h"

#include "base/stream_log.h"
#include "tools/pairing-server/client_messages.h"
#include "tools/pairing-server/freed_memory.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace ryn::pairing_server {

namespace {

using namespace std::chrono_literals;

// A host that contains a colon is taken to be an IPv6 literal and is bracketed so that a port can
// follow it: "::1" becomes "[::1]". Names, IPv4 addresses and text that is already bracketed stay
// as given.
QString bracketed(const QString& host)
{
    return host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')) ? QStringLiteral("[%1]").arg(host)
                                                                                  : host;
}

} // namespace

// An ioThreads of 0 or less falls back to IoThreads::defaultCount(). The members are built in
// declaration order, so io_ and context_ exist before listeners_ takes them.
ServerCore::ServerCore(const ServerOptions& options)
    : io_(options.ioThreads > 0 ? options.ioThreads : IoThreads::defaultCount(), QStringLiteral("ryn.pairing.io"))
    , context_(options)
    , listeners_(io_, context_.tally, options.times.descriptorsPause)
    , hostControl_(context_)
    , viewerCalls_(context_)
    , relay_(context_)
{
    const PairingTimes& times = context_.options.times;
    // A stalled side is ended within a sixteenth of the stall after it: 32 s at the 30 s default.
    expiry_.setInterval(std::max(std::min(times.pipeStale, times.sendStall) / 16, std::chrono::milliseconds(10ms)));
    // Each timer is also the context of its own connection, so the lambda cannot run once the
    // timer is destroyed.
    QObject::connect(&expiry_, &QTimer::timeout, &expiry_, [this] { relay_.expire(); });
    refusalSummary_.setInterval(context_.options.times.refusalSummaryEvery);
    QObject::connect(&refusalSummary_, &QTimer::timeout, &refusalSummary_, [this] { context_.tally.summarize(); });
    // A quarter of hostSilence, which is 22.5 s at the 90 s default, so a silent host is noticed
    // at most a quarter of the limit late. The 10 ms floor keeps the interval from reaching zero
    // for tiny settings.
    silenceCheck_.setInterval(std::max(context_.options.times.hostSilence / 4, std::chrono::milliseconds(10ms)));
    QObject::connect(&silenceCheck_, &QTimer::timeout, &silenceCheck_, [this] { hostControl_.checkSilence(); });
    giveBackMemory_.setInterval(FreedMemory::giveBackEvery);
    QObject::connect(&giveBackMemory_, &QTimer::timeout, &giveBackMemory_, [] { FreedMemory::giveBack(); });
}

// The I/O threads go first, and with them everything that could still touch what the server
// shares with them; the handles' last words to their connections then reach nobody. A message
// the threads posted here and this queue has not handled holds its connection, which may be the
// last to: it goes now, while the connection's I/O context is still there to let go of its socket.
ServerCore::~ServerCore()
{
    // The relay budget is also held by every connection's settings (see connectionSettings), so it
    // is closed here before the threads that use it are stopped.
    context_.relay->close();
    listeners_.close();
    io_.stop();
    // Every queued task captured this, so any task left here would otherwise run against a
    // destroyed core.
    QCoreApplication::removePostedEvents(&inbox_);
}

// The task runs later on the thread that inbox_ lives on, never inside the caller. This is how
// I/O-thread callbacks reach the server's queue.
void ServerCore::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(&inbox_, std::move(task), Qt::QueuedConnection);
}

// Builds a fresh snapshot that the listeners give to the connections, so they read these values on
// their own threads without touching the context. page_ is taken as it is now, which is why
// start() calls loadPage() first.
std::shared_ptr<const ConnectionSettings> ServerCore::connectionSettings()
{
    const ServerOptions& options = context_.options;
    auto settings = std::make_shared<ConnectionSettings>();
    settings->page = page_;
    settings->trustedProxies = options.trustedProxies;
    settings->publicHost = options.publicHost;
    settings->messageLimit = options.limits.message;
    settings->unsentLimit = options.limits.unsent;
    settings->closeLinger = options.times.closeLinger;
    settings->sendStall = options.times.sendStall;
    // Lives as long as this core, past the I/O threads.
    settings->tally = &context_.tally;
    settings->relay = context_.relay;
    return settings;
}

// Returns at the first failure with its reason, in this order: registry, listeners, probe port.
// The timers start only when everything has opened.
std::optional<QString> ServerCore::start()
{
    if (auto error = context_.registry.load())
        return error;
    loadPage();
    // Runs on an I/O thread and only posts. The captured shared_ptr keeps the connection alive
    // until accept() runs on the server's queue.
    const auto accepted = [this](std::shared_ptr<ClientConnection> connection) {
        post([this, connection] { accept(connection); });
    };
    if (auto error = listeners_.open(context_.options, connectionSettings(), accepted))
        return error;
    probe_ = ProbePort::open(context_.options.probePort, context_.options.limits);
    if (!probe_)
        return QStringLiteral("cannot bind the probe port %1 (UDP)").arg(context_.options.probePort);
    // Must follow the probe port's opening, because stunEndpoint() reads probe_->port().
    context_.stun = stunEndpoint();
    expiry_.start();
    refusalSummary_.start();
    silenceCheck_.start();
    giveBackMemory_.start();
    streamLog(QStringLiteral("máy chủ ghép nối: nghe %1, cổng dò UDP %2")
                  .arg(listeners_.urls().join(QStringLiteral(", ")))
                  .arg(probe_->port()));
    return std::nullopt;
}

QString ServerCore::stunEndpoint() const
{
    QString host = context_.options.publicHost;
    const auto& options = context_.options;
    // With no TLS listeners, value(0) yields a default ListenAddress whose null address the test
    // below skips.
    const ListenAddress first = options.plain.isEmpty() ? options.tls.value(0) : options.plain.first();
    const bool wildcard = first.address == QHostAddress::Any || first.address == QHostAddress::AnyIPv4
        || first.address == QHostAddress::AnyIPv6;
    if (host.isEmpty() && !first.address.isNull() && !wildcard)
        host = first.address.toString();
    return host.isEmpty() ? QString() : bracketed(host) + QLatin1Char(':') + QString::number(probe_->port());
}

// A page that cannot be read whole is not served at all: the WebSockets go on without it.
void ServerCore::loadPage()
{
    // An empty folder means no page, and nothing is logged.
    if (context_.options.pageFolder.isEmpty())
        return;
    auto loaded = ViewerPage::load(context_.options.pageFolder);
    // load() yields either the page or the list of names it could not find, which the log below
    // joins.
    if (auto* page = std::get_if<ViewerPage>(&loaded)) {
        page_ = std::make_shared<const ViewerPage>(std::move(*page));
        return;
    }
    streamLog(QStringLiteral("máy chủ ghép nối: không phục vụ trang xem, thiếu trong %1: %2")
                  .arg(context_.options.pageFolder, std::get<QStringList>(loaded).join(QStringLiteral(", "))));
}

// The timers stop first so that none fires during shutdown, then the listeners so that no new
// connection arrives, and only then are the open peers closed.
void ServerCore::stop()
{
    expiry_.stop();
    refusalSummary_.stop();
    silenceCheck_.stop();
    giveBackMemory_.stop();
    listeners_.close();
    for (Peer* peer : context_.peers.all())
        peer->close();
    context_.registry.save();
    // A last summary, so refusals counted since the timer's last tick still reach the log.
    context_.tally.summarize();
    streamLog(QStringLiteral("máy chủ ghép nối: dừng"));
}

void ServerCore::accept(std::shared_ptr<ClientConnection> connection)
{
    // Whether the peer is proxied depends only on the TCP peer's address. Only such connections
    // have their forwarded client read later.
    const bool proxied = context_.options.trustedProxies.contains(connection->peerAddress());
    const QString address = connection->peerAddress().toString();
    Peer* peer = context_.peers.add(std::make_unique<ClientSocket>(std::move(connection),
                                                                   [this](std::function<void()> task) { post(task); }),
                                    proxied);
    // Peers gave no peer, which is logged as too many connections from one address. Nothing is
    // sent to the client from here.
    if (!peer) {
        context_.tally.note(QStringLiteral("quá nhiều kết nối từ một địa chỉ"),
                            QStringLiteral("máy chủ ghép nối: %1 mở quá nhiều kết nối — bỏ").arg(address));
        return;
    }
    const Peer::Id id = peer->id();
    // The events are, in order: a trusted proxy named the client, the WebSocket opened, a message
    // arrived, the relay drained, and the connection is gone. The second event arms the
    // first-message timer again at the opening, unless the peer is already closing.
    peer->socket().start(ClientSocket::Events{
        [this, id](const QHostAddress& client, quint16 port) { forwarded(id, client, port); },
        [this, id] {
            if (Peer* opened = context_.peers.find(id); opened && !opened->isClosing())
                awaitFirstMessage(*opened);
        },
        [this, id](const QByteArray& bytes, bool text, const RelayHoldPtr& hold) { message(id, bytes, text, hold); },
        [this, id] { relay_.drained(id); },
        [this, id] { gone(id); },
    });
    // The first arming counts from the TCP accept. The opening event arms it again.
    awaitFirstMessage(*peer);
}

// The handshakes have the limit from the TCP accept, and the first message has it again from the
// WebSocket's opening: a client whose handshakes are slow, as on a loaded machine, is not cut off
// while its call is on its way, and one that stops at either step still is.
void ServerCore::awaitFirstMessage(Peer& peer)
{
    // The timer looks the id up again when it fires, because the peer may already have been
    // removed. first() disarms it once a kind is known.
    peer.arm(context_.options.times.firstMessage, false, [this, id = peer.id()] {
        if (Peer* silent = context_.peers.find(id)) {
            context_.tally.note(QStringLiteral("im lặng"),
                                QStringLiteral("máy chủ ghép nối: %1 không nói gì — đóng").arg(silent->source()));
            silent->close();
        }
    });
}

// A trusted proxy named the client: from now on the connection counts as that client's.
void ServerCore::forwarded(Peer::Id id, const QHostAddress& address, quint16 port)
{
    Peer* peer = context_.peers.find(id);
    // A peer that is already gone is ignored. moveTo() failing means the named client cannot take
    // this connection under its per-address count, so the connection is aborted rather than closed
    // with a reason.
    if (!peer || context_.peers.moveTo(*peer, address, port))
        return;
    context_.tally.note(QStringLiteral("quá nhiều kết nối từ một địa chỉ"),
                        QStringLiteral("máy chủ ghép nối: %1 mở quá nhiều kết nối — bỏ").arg(peer->source()));
    peer->abort();
}

void ServerCore::message(Peer::Id id, const QByteArray& bytes, bool text, const RelayHoldPtr& hold)
{
    Peer* peer = context_.peers.find(id);
    if (!peer || peer->isClosing())
        return;
    // Pipe data, text or binary, is carried untouched together with its hold. Calls and waits have
    // nothing more to say, so their messages are dropped. A host's control link gets only text
    // that parses as a JSON object, and it drops anything else silently.
    switch (peer->kind()) {
    case Peer::Kind::pipe:
        relay_.carry(*peer, SessionPipes::Message{bytes, text, hold});
        return;
    case Peer::Kind::viewerCall:
    case Peer::Kind::viewerWait:
        return;
    case Peer::Kind::hostControl:
        if (const auto object = text ? objectOf(bytes) : std::nullopt)
            hostControl_.message(*peer, *object);
        return;
    case Peer::Kind::unknown:
        break;
    }
    // A peer of unknown kind is on its first message, which must be a text JSON object or the peer
    // is closed as a stranger.
    if (const auto object = text ? objectOf(bytes) : std::nullopt) {
        first(*peer, *object);
        // What it is now decides how it is read.
        peer->socket().readOn();
    } else {
        closeStranger(*peer);
    }
}

void ServerCore::closeStranger(Peer& peer)
{
    context_.tally.note(QStringLiteral("mở đầu bằng tin lạ"),
                        QStringLiteral("máy chủ ghép nối: %1 mở đầu bằng tin lạ — đóng").arg(peer.source()));
    peer.close();
}

void ServerCore::first(Peer& peer, const QJsonObject& message)
{
    // A message whose kind cannot be told is treated like one that is not JSON at all.
    const auto kind = kindOf(message);
    if (!kind) {
        closeStranger(peer);
        return;
    }
    // Disarmed before the handler runs, so the first-message timer cannot close a peer that has
    // named itself.
    peer.disarm();
    peer.setKind(*kind);
    switch (*kind) {
    case Peer::Kind::hostControl:
        hostControl_.hello(peer, message);
        return;
    case Peer::Kind::viewerCall:
        viewerCalls_.call(peer, message);
        return;
    case Peer::Kind::viewerWait:
        viewerCalls_.wait(peer, message);
        return;
    case Peer::Kind::pipe:
        relay_.join(peer, message);
        return;
    case Peer::Kind::unknown:
        return;
    }
}

void ServerCore::gone(Peer::Id id)
{
    // take() removes the peer from Peers. The unique_ptr then destroys it when this method
    // returns, after its handler has cleaned up.
    const std::unique_ptr<Peer> peer = context_.peers.take(id);
    if (!peer)
        return;
    // Disarmed so that its timer cannot fire for a peer that is being destroyed.
    peer->disarm();
    switch (peer->kind()) {
    case Peer::Kind::hostControl:
        hostControl_.gone(*peer);
        break;
    case Peer::Kind::viewerWait:
        viewerCalls_.gone(*peer);
        break;
    case Peer::Kind::pipe:
        relay_.gone(*peer);
        break;
    // A call and an unknown peer leave nothing behind in any handler.
    case Peer::Kind::viewerCall:
    case Peer::Kind::unknown:
        break;
    }
}

QList<HostView> ServerCore::hosts() const
{
    QList<HostView> views;
    for (const HostRegistry::Host& host : context_.registry.all()) {
        // connected shows whether the host has a control link now. The last two fields are set
        // only when the host said goodbye.
        views << HostView{host.id,
                          host.publicKey,
                          host.control.has_value(),
                          hostControl_.connectionsOf(host.id),
                          host.contact.lan,
                          host.contact.port,
                          host.contact.cands,
                          host.bye ? std::optional<QDateTime>(host.bye->at) : std::nullopt,
                          host.bye ? host.bye->wakeAt : std::nullopt};
    }
    return views;
}

} // namespace ryn::pairing_server
