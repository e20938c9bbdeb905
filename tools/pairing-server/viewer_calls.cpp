/*
 * Handles viewers' call and wait requests on the pairing server. Both first pass refusal(), which
 * gives a forced reason from the context's knobs, a rate-limit answer or a malformed-target
 * answer. A call then needs the target's registered control connection. It opens a pipe under a
 * fresh session and host key, sends the host an offer and the caller a ticket that share the punch
 * time, and closes the caller. A wait answers at once if the host is reachable. Otherwise it
 * records the viewer in the context's waiters and re-sends a status on a timer until gone()
 * removes it.
 */
#include "tools/pairing-server/viewer_calls.h"

#include "base/stream_log.h"
#include "pairing/relay_dialer.h"
#include "platform/crypto/random.h"
#include "tools/pairing-server/caller_candidates.h"
#include "tools/pairing-server/client_messages.h"
#include "tools/pairing-server/machine_ids.h"
#include "tools/pairing-server/server_context.h"

#include <QJsonArray>

namespace ryn::pairing_server {

namespace {

using Why = RelayDialer::HostState::Why;

QJsonObject typed(const char* type)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)}};
}

} // namespace

std::optional<QString> ViewerCalls::refusal(Peer& peer, const QString& target, const std::optional<QString>& forced)
{
    // A forced reason from the knobs wins over every check, so any call or wait can be made to get
    // that answer.
    if (forced)
        return forced;
    // The rate check comes before the format check, so a source over its rate gets rate_limit even
    // for a malformed target.
    if (!context_.calls.allow(peer.sourceKey(), Clock::now()))
        return QStringLiteral("rate_limit");
    if (!isNineDigits(target))
        return QStringLiteral("bad_request");
    return std::nullopt;
}

void ViewerCalls::call(Peer& peer, const QJsonObject& call)
{
    const QString target = shortText(call.value(QLatin1StringView("target")));
    if (const auto reason = refusal(peer, target, context_.knobs.callReason)) {
        context_.refuse(peer, *reason);
        return;
    }
    const auto host = context_.registry.find(target);
    // A host counts only when it is registered, has a control connection, is reachable, and that
    // connection's peer is still found; any missing step gives offline.
    Peer* control = host && host->control && context_.registry.isReachable(target) ? context_.peers.find(*host->control)
                                                                                   : nullptr;
    if (!control) {
        context_.refuse(peer, QStringLiteral("offline"));
        return;
    }
    // 16 random bytes as hex give a 32-character session.
    const QString session = QString::fromLatin1(crypto::randomBytes(16).toHex());
    // The caller holds the session from its ticket; the host's side is taken only with this,
    // which goes to the host's control connection alone.
    const QByteArray hostKey = crypto::randomBytes(16).toHex();
    // Wall-clock milliseconds, so host and caller get the same absolute moment to start punching.
    const qint64 punchAt = QDateTime::currentMSecsSinceEpoch() + context_.options.punchDelay.count();
    const QString from = context_.callers.nameOf(peer.sourceAddress());
    // The pipe is opened before the offer goes out, so it is in place before the host can act on
    // the offer.
    context_.pipes.open(session, target, hostKey, Clock::now());

    QJsonObject offer = typed("offer");
    offer.insert(QStringLiteral("session"), session);
    offer.insert(QStringLiteral("key"), QString::fromLatin1(hostKey));
    offer.insert(QStringLiteral("from"), from);
    offer.insert(QStringLiteral("punch_at"), punchAt);
    // Candidates are forwarded only when the filtered list has any; otherwise the field is left
    // out.
    if (const QStringList cands = forwardedCandidates(candidateList(call.value(QLatin1StringView("cands"))),
                                                      peer.sourceKey(), control->sourceKey());
        !cands.isEmpty())
        offer.insert(QStringLiteral("peer_cands"), QJsonArray::fromStringList(cands));
    if (context_.options.relayKbps > 0)
        offer.insert(QStringLiteral("max_kbps"), context_.options.relayKbps);
    control->sendJson(offer);
    streamLog(QStringLiteral("máy chủ ghép nối: %1 (%2) gọi máy %3 — phiên %4")
                  .arg(from, peer.source(), target, session.left(8)));

    // With this knob the host still gets its offer and the pipe stays open; only the caller's
    // ticket is left out.
    if (context_.knobs.noCallReply)
        return;
    QJsonObject ticket = typed("ticket");
    ticket.insert(QStringLiteral("session"), session);
    // host cannot be empty here, because a control connection was found through it. The knob's LAN
    // address replaces the registered one, and an empty result is left out.
    if (const QString lan = context_.knobs.ticketLan.value_or(host->contact.lan);
        !lan.isEmpty() && !context_.knobs.ticketsWithoutLan)
        ticket.insert(QStringLiteral("lan"), lan);
    ticket.insert(QStringLiteral("port"), host->contact.port);
    if (!host->contact.cands.isEmpty())
        ticket.insert(QStringLiteral("peer_cands"), QJsonArray::fromStringList(host->contact.cands));
    if (!context_.knobs.ticketsWithoutPunchAt)
        ticket.insert(QStringLiteral("punch_at"), punchAt);
    if (!context_.stun.isEmpty())
        ticket.insert(QStringLiteral("stun"), context_.stun);
    peer.sendJson(ticket);
    // The caller's connection ends right after its ticket.
    peer.close();
}

void ViewerCalls::wait(Peer& peer, const QJsonObject& wait)
{
    const QString target = shortText(wait.value(QLatin1StringView("target")));
    if (const auto reason = refusal(peer, target, context_.knobs.waitReason)) {
        context_.refuse(peer, *reason);
        return;
    }
    // A reachable host needs no waiting; the viewer is told once and closed.
    if (context_.registry.isReachable(target)) {
        peer.sendJson(typed("host_online"));
        peer.close();
        return;
    }
    context_.waiters.add(peer.id(), target);
    tellWaiting(peer, target);
    // The callback finds the waiter again by ID on each firing, so a peer that is gone by then is
    // skipped rather than touched.
    peer.arm(context_.options.times.waitingEvery, true, [this, id = peer.id(), target] {
        if (Peer* waiter = context_.peers.find(id))
            tellWaiting(*waiter, target);
    });
}

void ViewerCalls::tellWaiting(Peer& peer, const QString& target)
{
    const auto host = context_.registry.find(target);
    QJsonObject waiting = typed("waiting");
    // unknown when the ID has no registry entry, asleep when its entry holds a bye, otherwise
    // offline.
    const Why why = !host ? Why::unknown : host->bye ? Why::asleep : Why::offline;
    waiting.insert(QStringLiteral("hint"), QString(RelayDialer::HostState::hintName(why)));
    if (host && host->bye) {
        // Seconds since the bye, as a fraction: a bye 1500 ms ago gives 1.5.
        waiting.insert(QStringLiteral("asleep_for"), double(host->bye->at.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0);
        if (host->bye->wakeAt)
            waiting.insert(QStringLiteral("wake_at"), *host->bye->wakeAt);
    }
    peer.sendJson(waiting);
}

void ViewerCalls::gone(const Peer& peer)
{
    context_.waiters.remove(peer.id());
}

} // namespace ryn::pairing_server
