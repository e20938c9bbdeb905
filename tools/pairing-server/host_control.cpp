/*
 * Handles a host connection's control messages: a hello carrying a public key opens a session, the
 * host answers the challenge with a signature, and only once the registry has stored the binding
 * of key to ID does the session take the ID and the host become registered. Sessions are keyed by
 * peer id; an empty ID means not yet registered, and `storing` drops every message while the
 * binding is written. Registered hosts send ping, lan, bye and report operations. keepAlive closes
 * a host that goes quiet before registering and checkSilence one that goes quiet after; gone
 * detaches its ID.
 */
#include "tools/pairing-server/host_control.h"

#include "base/json_number.h"
#include "base/stream_log.h"
#include "platform/crypto/base64.h"
#include "tools/pairing-server/client_messages.h"
#include "tools/pairing-server/server_context.h"

#include <QJsonDocument>

namespace ryn::pairing_server {

namespace {

// What the log keeps of a quality report, which may be as large as a message: its first
// characters, and its whole size when it was cut.
constexpr qsizetype reportLogChars = 256;

// Logs the report as compact JSON; past reportLogChars characters only the first 256 are kept,
// followed by the full count, so a 300-character report logs 256 of them and the number 300.
QString reportDigest(const QJsonObject& report)
{
    const QString text = QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
    if (text.size() <= reportLogChars)
        return quotedForLog(text);
    return quotedForLog(text.first(reportLogChars)) + QStringLiteral("… (%1 ký tự)").arg(text.size());
}

QJsonObject pong()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("pong")}};
}

QString idOrNone(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("(chưa có)") : id;
}

// A port that is missing, not an integer or outside 1..65535 becomes 0; 70000 gives 0.
HostContact contactOf(const QJsonObject& message)
{
    const auto port = jsonInteger(message.value(QLatin1StringView("port")));
    return HostContact{shortText(message.value(QLatin1StringView("lan"))),
                       port && *port > 0 && *port <= 65535 ? quint16(*port) : quint16(0),
                       candidateList(message.value(QLatin1StringView("cands")))};
}

} // namespace

void HostControl::hello(Peer& peer, const QJsonObject& hello)
{
    // The rate limit per source comes before the key is even decoded.
    if (!context_.hellos.allow(peer.sourceKey(), Clock::now())) {
        context_.refuse(peer, QStringLiteral("rate_limit"));
        return;
    }
    const auto publicKey = crypto::decodeBase64(hello.value(QLatin1StringView("pub")).toString().toLatin1());
    // The key must be valid base64 of exactly Binding::keySize bytes; anything else is refused as
    // bad_request.
    if (!publicKey || publicKey->size() != Binding::keySize) {
        context_.refuse(peer, QStringLiteral("bad_request"));
        return;
    }
    // The session starts with an empty ID and a fresh challenge; claimedID is only what the host
    // asked for, bound later by the registry.
    const Session& session = *sessions_.insert(peer.id(), Session{*publicKey,
                                                                  shortText(hello.value(QLatin1StringView("id"))),
                                                                  contactOf(hello), Challenge(context_.knobs.nonce),
                                                                  QString()});
    // Arms the silence timer from the hello, so a host that never answers the challenge is closed
    // after hostSilence.
    keepAlive(peer);
    streamLog(QStringLiteral("máy chủ ghép nối: máy %1 chào từ %2")
                  .arg(quotedForLog(idOrNone(session.claimedID)), peer.source()));
    // With noChallenge set nothing is sent, yet the session still waits for a "sig" before it can
    // register.
    if (!context_.knobs.noChallenge)
        peer.sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("challenge")},
                                  {QStringLiteral("nonce"), session.challenge.nonceText()}});
}

void HostControl::message(Peer& peer, const QJsonObject& message)
{
    const auto it = sessions_.find(peer.id());
    // While the binding is being stored, messages are dropped, not queued.
    if (it == sessions_.end() || it->storing)
        return;
    // Before registration any message rearms the silence timer, but only a string "sig" is acted
    // on.
    if (it->id.isEmpty()) {
        keepAlive(peer);
        if (const QJsonValue signature = message.value(QLatin1StringView("sig")); signature.isString())
            answer(peer, *it, signature.toString());
        return;
    }
    operation(peer, *it, message);
}

void HostControl::answer(Peer& peer, Session& session, const QString& signature)
{
    if (!session.challenge.isAnsweredBy(signature, session.publicKey)) {
        streamLog(QStringLiteral("máy chủ ghép nối: chữ ký sai từ %1").arg(peer.source()));
        context_.refuse(peer, QStringLiteral("auth"));
        return;
    }
    // The registry's claim is stamped with the wall clock, in milliseconds since the epoch.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto claim = context_.registry.claim(session.publicKey, session.claimedID, now);
    // A QString in the claim is the ID bound to this key; any other result means the ID belongs to
    // another key.
    if (!std::holds_alternative<QString>(claim)) {
        streamLog(QStringLiteral("máy chủ ghép nối: ID %1 thuộc khoá khác — từ chối %2")
                      .arg(quotedForLog(session.claimedID), peer.source()));
        context_.refuse(peer, QStringLiteral("auth"));
        return;
    }
    // "ready" promises the ID: it is on disk first, or a restart could give it to another key.
    session.storing = true;
    // The callback keeps only the peer id and looks up both the session and the peer again, since
    // either may be gone, or the peer closing, by the time the write ends.
    context_.registry.whenStored([this, id = peer.id(), boundID = std::get<QString>(claim)](bool stored) {
        const auto it = sessions_.find(id);
        Peer* host = context_.peers.find(id);
        if (it == sessions_.end() || !host || host->isClosing())
            return;
        it->storing = false;
        if (!stored) {
            streamLog(QStringLiteral("máy chủ ghép nối: chưa ghi được ràng buộc của %1 — đóng, máy sẽ thử lại")
                          .arg(host->source()));
            host->close();
            return;
        }
        it->id = boundID;
        registered(*host, *it);
    });
}

void HostControl::registered(Peer& peer, Session& session)
{
    // attach gives the id of a connection the ID was attached to before; that one is closed,
    // leaving the ID to this connection.
    if (const auto older = context_.registry.attach(session.id, peer.id(), session.contact)) {
        if (Peer* replaced = context_.peers.find(*older)) {
            streamLog(QStringLiteral("máy chủ ghép nối: máy %1 đăng ký lại — đóng kết nối cũ").arg(session.id));
            replaced->close();
        }
    }
    // take removes the viewers waiting for this ID; after ready, each of them is told host_online
    // and closed.
    const QList<Peer::Id> waiters = context_.waiters.take(session.id);
    streamLog(QStringLiteral("máy chủ ghép nối: máy %1 đã đăng ký từ %2, %3 người chờ")
                  .arg(session.id, peer.source())
                  .arg(waiters.size()));
    if (!context_.knobs.noReady) {
        QJsonObject ready{{QStringLiteral("type"), QStringLiteral("ready")},
                          {QStringLiteral("id"), session.id},
                          {QStringLiteral("waiting"), int(waiters.size())}};
        if (!context_.stun.isEmpty())
            ready.insert(QStringLiteral("stun"), context_.stun);
        peer.sendJson(ready);
    }
    // From now on the silence sweep watches the host, and its pings are answered where they come.
    peer.disarm();
    // The request and answer are handed over as compact JSON text, the same pong that operation
    // sends.
    if (!context_.knobs.noPong)
        peer.socket().setAutoReply(QJsonDocument(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}})
                                       .toJson(QJsonDocument::Compact),
                                   QJsonDocument(pong()).toJson(QJsonDocument::Compact));
    for (const Peer::Id waiter : waiters) {
        if (Peer* viewer = context_.peers.find(waiter)) {
            viewer->sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("host_online")}});
            viewer->close();
        }
    }
}

void HostControl::operation(Peer& peer, Session& session, const QJsonObject& message)
{
    const QString op = message.value(QLatin1StringView("op")).toString();
    // A ping that reaches here marks the host seen in the registry and, unless noPong is set, gets
    // a pong.
    if (op == u"ping") {
        context_.registry.noteSeen(session.id, QDateTime::currentMSecsSinceEpoch());
        if (!context_.knobs.noPong)
            peer.sendJson(pong());
    } else if (op == u"lan") {
        session.contact = contactOf(message);
        context_.registry.updateContact(session.id, session.contact);
    } else if (op == u"bye") {
        const auto wakeAt = jsonInteger(message.value(QLatin1StringView("wake_at")));
        // wake_at is kept only as a positive integer; 0, a negative number or a non-integer gives
        // a bye with no wake time.
        const Bye bye{QDateTime::currentDateTimeUtc(), wakeAt && *wakeAt > 0 ? wakeAt : std::nullopt};
        context_.registry.noteBye(session.id, bye);
        streamLog(QStringLiteral("máy chủ ghép nối: máy %1 đi ngủ%2")
                      .arg(session.id, bye.wakeAt ? QStringLiteral(", thức lúc %1").arg(*bye.wakeAt) : QString()));
    } else if (op == u"report" && message.value(QLatin1StringView("report")).isObject()) {
        const QJsonObject report = message.value(QLatin1StringView("report")).toObject();
        context_.reports.push_back(QJsonObject{{QStringLiteral("id"), session.id}, {QStringLiteral("report"), report}});
        // Oldest first: with reportsKept 3, a fourth report pushes out the first.
        while (qsizetype(context_.reports.size()) > context_.options.limits.reportsKept)
            context_.reports.pop_front();
        streamLog(QStringLiteral("máy chủ ghép nối: máy %1 báo chất lượng %2")
                      .arg(session.id, reportDigest(report)));
    }
}

void HostControl::keepAlive(Peer& peer)
{
    // When the timer fires the peer is looked up again by id, since the connection may be gone by
    // then.
    peer.arm(context_.options.times.hostSilence, false, [this, id = peer.id()] {
        if (Peer* silent = context_.peers.find(id))
            closeSilent(*silent);
    });
}

void HostControl::checkSilence()
{
    // Silence is measured on the steady clock; the registry's last-seen takes the wall clock.
    const auto now = ConnectionClocks::Clock::now();
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        // Sessions without an ID are skipped: the timer armed by keepAlive still watches them.
        Peer* peer = it->id.isEmpty() ? nullptr : context_.peers.find(it.key());
        if (!peer || peer->isClosing())
            continue;
        // A registered host heard within hostSilence is marked seen now; one quiet for longer is
        // closed.
        if (now - peer->socket().clocks().lastHeard() < context_.options.times.hostSilence)
            context_.registry.noteSeen(it->id, wallNow);
        else
            closeSilent(*peer);
    }
}

void HostControl::closeSilent(Peer& peer)
{
    streamLog(QStringLiteral("máy chủ ghép nối: máy ở %1 im lặng quá lâu — đóng").arg(peer.source()));
    peer.close();
}

void HostControl::gone(const Peer& peer)
{
    const auto it = sessions_.constFind(peer.id());
    // A peer with no session never sent a hello, so there is nothing to forget.
    if (it == sessions_.cend())
        return;
    const QString id = it->id;
    sessions_.erase(it);
    // A host that never registered has nothing attached in the registry.
    if (id.isEmpty())
        return;
    context_.registry.detach(id, peer.id());
    streamLog(QStringLiteral("máy chủ ghép nối: máy %1 rời đi").arg(id));
}

int HostControl::connectionsOf(const QString& id) const
{
    // Counts sessions by bound ID; an empty `id` counts the sessions not yet registered.
    int count = 0;
    for (const Session& session : sessions_)
        count += session.id == id ? 1 : 0;
    return count;
}

} // namespace ryn::pairing_server
