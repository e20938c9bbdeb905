#include "tools/pairing-server/pipe_relay.h"

#include "base/stream_log.h"
#include "protocol/session/stream_message.h"
#include "tools/pairing-server/server_context.h"

#include <algorithm>

namespace ryn::pairing_server {

namespace {

// A pipe carries the session's frames, one per message.
constexpr qint64 frameLimit = qint64(StreamMessage::maxLength) + 4;

} // namespace

void PipeRelay::join(Peer& peer, const QJsonObject& join)
{
    if (context_.knobs.joinReason) {
        context_.refuse(peer, *context_.knobs.joinReason);
        return;
    }
    if (context_.knobs.noJoinReply)
        return;
    const QJsonValue session = join.value(QLatin1StringView("session"));
    const QString role = join.value(QLatin1StringView("role")).toString();
    if (!session.isString() || (role != u"host" && role != u"viewer")) {
        context_.refuse(peer, QStringLiteral("bad_request"));
        return;
    }
    const PipeSide side = role == u"host" ? PipeSide::host : PipeSide::viewer;
    const std::optional<QString> host = side == PipeSide::host ? hostShown(session.toString(), join) : std::nullopt;
    if (side == PipeSide::host && !host) {
        context_.refuse(peer, QStringLiteral("auth"));
        return;
    }
    if (host && !context_.peers.countAgainstHost(peer.id(), *host)) {
        context_.refuse(peer, QStringLiteral("busy"));
        return;
    }
    const auto joined = context_.pipes.join(session.toString(), side, peer.id(), Clock::now());
    if (!joined) {
        context_.refuse(peer, QStringLiteral("expired"));
        return;
    }
    setUp(peer, *joined);
    streamLog(QStringLiteral("máy chủ ghép nối: %1 ghép ống phiên %2%3")
                  .arg(role, session.toString().left(8), joined->other ? QStringLiteral(" — đủ hai bên") : QString()));
}

void PipeRelay::setUp(Peer& peer, const SessionPipes::Joined& joined)
{
    const PairingLimits& limits = context_.options.limits;
    Peer* first = joined.other ? context_.peers.find(*joined.other) : nullptr;
    peer.socket().chargeTo(peer.sourceKey());
    peer.socket().setMessageLimit(first ? frameLimit : limits.pipeBuffer);
    peer.socket().setBacklog(limits.pipeBacklog);
    // The backlog, and what is on its way before the sender is held back.
    peer.socket().setUnsentLimit(limits.pipeBacklog + frameLimit + ClientSocket::readAhead);
    if (context_.knobs.joinReply)
        peer.socket().sendText(context_.knobs.joinReply->toUtf8());
    else
        peer.sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("ok")}});
    for (const SessionPipes::Message& message : joined.waiting)
        send(peer, message);
    if (!first)
        return;
    // From here the sides hand their messages to each other on their own threads.
    first->socket().setMessageLimit(frameLimit);
    first->socket().linkTo(peer.socket(), peer.sourceKey());
    peer.socket().linkTo(first->socket(), first->sourceKey());
}

std::optional<QString> PipeRelay::hostShown(const QString& session, const QJsonObject& join) const
{
    const QJsonValue key = join.value(QLatin1StringView("key"));
    return key.isString() ? context_.pipes.hostShowing(session, key.toString().toLatin1()) : std::nullopt;
}

void PipeRelay::carry(Peer& from, SessionPipes::Message message)
{
    const SessionPipes::Route route = context_.pipes.carry(from.id(), message);
    if (route.overflow) {
        streamLog(QStringLiteral("máy chủ ghép nối: ống của %1 giữ quá nhiều khi chờ bên kia — đóng").arg(from.source()));
        from.close();
        return;
    }
    Peer* to = route.to ? context_.peers.find(*route.to) : nullptr;
    if (!to)
        return;
    send(*to, message);
    if (to->socket().isBehind())
        from.socket().pauseReading(true);
}

void PipeRelay::drained(Peer::Id peer)
{
    const auto other = context_.pipes.otherSide(peer);
    if (Peer* side = other ? context_.peers.find(*other) : nullptr)
        side->socket().pauseReading(false);
}

void PipeRelay::send(Peer& to, const SessionPipes::Message& message)
{
    to.socket().sendRelayed(message.bytes, message.text, message.hold);
}

void PipeRelay::gone(const Peer& peer)
{
    const auto other = context_.pipes.leave(peer.id());
    if (Peer* side = other ? context_.peers.find(*other) : nullptr)
        side->close();
}

void PipeRelay::expire()
{
    const QList<Peer::Id> ended = context_.pipes.expire(Clock::now());
    for (const Peer::Id side : ended) {
        if (Peer* peer = context_.peers.find(side)) {
            streamLog(QStringLiteral("máy chủ ghép nối: ống của %1 hết hạn chờ bên kia").arg(peer->source()));
            peer->close();
        }
    }
    endStalled();
    context_.relay->wakeLapsed();
}

// Like a reader that takes nothing, a side that waits with a message in hand, for its client or
// for the relay's room, holds what it has; the kernel ends the one, this the other, once its own
// message has not moved for the same stall. Sides that wait on each other for room end so too,
// each on the clock its wait began, which room made for it later does not start again. The other
// side's messages, a keepalive among them, move nothing of this side's. A side that waits only
// for the room others hold of the total, its network within its part, is not ended for it: that
// room comes back to it.
void PipeRelay::endStalled()
{
    const auto now = ConnectionClocks::Clock::now();
    const auto stall = context_.options.times.sendStall;
    // A tenth of the stall: long enough that the relay is not just filling or draining, short
    // enough that a stream beside it is slowed seconds, not ended.
    const auto standing = now - stall / 10;
    QList<Peer*> holders;
    bool roomWanted = false;
    for (const Peer::Id id : context_.pipes.joinedSides()) {
        Peer* side = context_.peers.find(id);
        if (!side || side->isClosing())
            continue;
        const auto other = context_.pipes.otherSide(id);
        Peer* reader = other ? context_.peers.find(*other) : nullptr;
        const ConnectionClocks& clocks = side->socket().clocks();
        const auto since = clocks.waitingSince();
        const bool sheltered = since && clocks.waitsForTheTotal() && !context_.relay->beyondShare(side->sourceKey());
        const auto stood =
            since ? std::max({*since, clocks.lastRead(), reader ? reader->socket().clocks().lastTaken() : *since}) : now;
        if (!sheltered && now - stood >= stall) {
            context_.tally.note(QStringLiteral("tin dở dang đứng yên"),
                                QStringLiteral("máy chủ ghép nối: %1 bỏ dở một tin quá lâu — đóng").arg(side->source()));
            side->abort();
            continue;
        }
        // A write to a slow reader moves in pieces: the next look knows when it last did.
        if (since && reader)
            reader->socket().noteTaken();
        roomWanted = roomWanted || (sheltered && *since <= standing);
        if (holdsStanding(*side, reader, standing))
            holders.append(side);
    }
    if (roomWanted)
        makeRoom(holders);
}

bool PipeRelay::holdsStanding(Peer& side, Peer* reader, ConnectionClocks::Clock::time_point standing) const
{
    const RelayBudget& relay = *context_.relay;
    // Its own message in hand counts against its network; what waits at its reader against both.
    const auto since = side.socket().clocks().waitingSince();
    if (since && *since <= standing && relay.beyondShare(side.sourceKey()))
        return true;
    const auto writing = reader ? reader->socket().clocks().writingSince() : std::nullopt;
    return writing && *writing <= standing
           && (relay.beyondShare(side.sourceKey()) || relay.beyondShare(reader->sourceKey()));
}

// The relay's total is held and a side within its part has waited for it: the pipes that hold
// room of networks beyond their parts, and have held it unmoved a while, give it back, both
// sides at once. Those within their parts go on, whatever they hold.
void PipeRelay::makeRoom(const QList<Peer*>& holders)
{
    for (Peer* holder : holders) {
        // Both sides of one pipe may hold: the first one's end ended the other too.
        if (holder->isClosing())
            continue;
        context_.tally.note(QStringLiteral("tin dở dang nhường chỗ"),
                            QStringLiteral("máy chủ ghép nối: bộ đệm chuyển tiếp đầy — ống của %1 giữ chỗ quá phần "
                                           "địa chỉ và đứng yên — đóng")
                                .arg(holder->source()));
        endPipe(holder->id());
    }
}

void PipeRelay::drop(const QString& session)
{
    const QList<Peer::Id> sides = context_.pipes.sidesOf(session);
    if (!sides.isEmpty())
        endPipe(sides.first());
}

void PipeRelay::endPipe(Peer::Id side)
{
    // Gone from the pipes first, so that neither side's end closes the other with a close frame.
    const auto other = context_.pipes.leave(side);
    for (const auto end : {std::optional(side), other}) {
        if (Peer* peer = end ? context_.peers.find(*end) : nullptr)
            peer->abort();
    }
}

} // namespace ryn::pairing_server
