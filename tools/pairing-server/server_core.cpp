#include "tools/pairing-server/server_core.h"

#include "base/stream_log.h"
#include "tools/pairing-server/client_messages.h"

#include <QMetaObject>
#include <QTcpSocket>

#include <algorithm>

namespace ryn::pairing_server {

namespace {

using namespace std::chrono_literals;

QString bracketed(const QString& host)
{
    return host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')) ? QStringLiteral("[%1]").arg(host)
                                                                                  : host;
}

} // namespace

ServerCore::ServerCore(const ServerOptions& options)
    : context_(options), hostControl_(context_), viewerCalls_(context_), relay_(context_)
{
    expiry_.setInterval(std::max(context_.options.times.pipeStale / 4, std::chrono::milliseconds(10ms)));
    QObject::connect(&expiry_, &QTimer::timeout, &expiry_, [this] { relay_.expire(); });
}

ServerCore::~ServerCore() = default;

std::optional<QString> ServerCore::start()
{
    if (auto error = context_.registry.load())
        return error;
    if (auto error = listeners_.open(context_.options, [this](QTcpSocket* socket) { accept(socket); }))
        return error;
    probe_ = ProbePort::open(context_.options.probePort, context_.options.limits);
    if (!probe_)
        return QStringLiteral("cannot bind the probe port %1 (UDP)").arg(context_.options.probePort);
    context_.stun = stunEndpoint();
    loadPage();
    expiry_.start();
    streamLog(QStringLiteral("máy chủ ghép nối: nghe %1, cổng dò UDP %2")
                  .arg(listeners_.urls().join(QStringLiteral(", ")))
                  .arg(probe_->port()));
    return std::nullopt;
}

QString ServerCore::stunEndpoint() const
{
    QString host = context_.options.publicHost;
    const auto& options = context_.options;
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
    if (context_.options.pageFolder.isEmpty())
        return;
    auto loaded = ViewerPage::load(context_.options.pageFolder);
    if (auto* page = std::get_if<ViewerPage>(&loaded)) {
        page_ = std::move(*page);
        return;
    }
    streamLog(QStringLiteral("máy chủ ghép nối: không phục vụ trang xem, thiếu trong %1: %2")
                  .arg(context_.options.pageFolder, std::get<QStringList>(loaded).join(QStringLiteral(", "))));
}

void ServerCore::stop()
{
    expiry_.stop();
    listeners_.close();
    for (Peer* peer : context_.peers.all())
        peer->close();
    context_.registry.save();
    streamLog(QStringLiteral("máy chủ ghép nối: dừng"));
}

void ServerCore::accept(QTcpSocket* socket)
{
    Peer* peer = context_.peers.add(socket);
    if (!peer) {
        streamLog(QStringLiteral("máy chủ ghép nối: %1 mở quá nhiều kết nối — bỏ")
                      .arg(socket->peerAddress().toString()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    const Peer::Id id = peer->id();
    ClientSocket::Events events{
        [this, id](const QByteArray& bytes, bool text) { message(id, bytes, text); },
        [this, id] { relay_.drained(id); },
        [this, id] { gone(id); },
        {},
    };
    if (page_)
        events.request = [this](const HttpRequest& request) { return page_->reply(request); };
    peer->socket().start(std::move(events));
    // Covers the TLS and WebSocket handshakes too.
    peer->arm(context_.options.times.firstMessage, false, [this, id] {
        if (Peer* silent = context_.peers.find(id)) {
            streamLog(QStringLiteral("máy chủ ghép nối: %1 không nói gì — đóng").arg(silent->source()));
            silent->close();
        }
    });
}

void ServerCore::message(Peer::Id id, const QByteArray& bytes, bool text)
{
    Peer* peer = context_.peers.find(id);
    if (!peer || peer->isClosing())
        return;
    switch (peer->kind()) {
    case Peer::Kind::pipe:
        relay_.carry(*peer, SessionPipes::Message{bytes, text});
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
    if (const auto object = text ? objectOf(bytes) : std::nullopt)
        first(*peer, *object);
    else
        closeStranger(*peer);
}

void ServerCore::closeStranger(Peer& peer)
{
    streamLog(QStringLiteral("máy chủ ghép nối: %1 mở đầu bằng tin lạ — đóng").arg(peer.source()));
    peer.close();
}

void ServerCore::first(Peer& peer, const QJsonObject& message)
{
    const auto kind = kindOf(message);
    if (!kind) {
        closeStranger(peer);
        return;
    }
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
    std::shared_ptr<Peer> peer = context_.peers.take(id);
    if (!peer)
        return;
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
    case Peer::Kind::viewerCall:
    case Peer::Kind::unknown:
        break;
    }
    // The socket may be in the middle of telling its end: it goes once that is over.
    QMetaObject::invokeMethod(&expiry_, [peer] {}, Qt::QueuedConnection);
}

QList<HostView> ServerCore::hosts() const
{
    QList<HostView> views;
    for (const HostRegistry::Host& host : context_.registry.all()) {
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
