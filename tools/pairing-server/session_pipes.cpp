/*
 * Pairs a host and a viewer on a named session and relays messages between them once both have
 * joined. open creates a pipe with the host's ID and key; join attaches each side once, and
 * messages carried before the second side arrives are buffered up to a byte limit and handed over
 * when it joins. pipes_ holds each pipe by session name, sessionOf_ maps each joined peer back to
 * its session, and order_ lists sessions in opening order for as long as they lack a side. expire,
 * leave and an overflowing buffer all drop a pipe through drop, which keeps the three structures
 * in step.
 */
#include "tools/pairing-server/session_pipes.h"

#include "protocol/session/stream_security.h"

namespace ryn::pairing_server {

void SessionPipes::open(const QString& session, const QString& hostID, const QByteArray& hostKey,
                        Clock::time_point now)
{
    pipes_.insert(session, Pipe{now, hostID, hostKey, std::nullopt, std::nullopt, {}, 0});
    order_ << session;
}

// The key is compared in constant time, so its timing does not reveal how much of a guessed key
// matched.
std::optional<QString> SessionPipes::hostShowing(const QString& session, QByteArrayView key) const
{
    const auto it = pipes_.constFind(session);
    if (it == pipes_.cend() || !StreamSecurity::constantTimeEqual(it->hostKey, key))
        return std::nullopt;
    return it->hostID;
}

std::optional<SessionPipes::Joined> SessionPipes::join(const QString& session, PipeSide side, Peer::Id peer,
                                                       Clock::time_point now)
{
    const auto it = pipes_.find(session);
    // Staleness only refuses joins to incomplete pipes; a pipe with both sides stays open however
    // old it is.
    if (it == pipes_.end() || (!it->complete() && now - it->opened > stale_))
        return std::nullopt;
    // A reference, so the assignment below records the peer in the stored pipe itself.
    std::optional<Peer::Id>& mine = side == PipeSide::host ? it->host : it->viewer;
    const std::optional<Peer::Id> other = side == PipeSide::host ? it->viewer : it->host;
    if (mine)
        return std::nullopt;
    mine = peer;
    sessionOf_.insert(peer, session);
    Joined joined{other, {}};
    if (other) {
        // The second side to join receives the buffer, which is emptied here, and its pipe leaves
        // order_ so expire no longer ends it.
        joined.waiting = std::exchange(it->waiting, {});
        it->waitingBytes = 0;
        order_.removeOne(session);
    }
    return joined;
}

SessionPipes::Route SessionPipes::carry(Peer::Id from, Message message)
{
    const auto session = sessionOf_.constFind(from);
    if (session == sessionOf_.cend())
        return {};
    const QString name = session.value();
    Pipe& pipe = pipes_[name];
    // The flag is false: the message goes to the other side and nothing was dropped.
    if (pipe.complete())
        return Route{pipe.host == from ? pipe.viewer : pipe.host, false};
    pipe.waitingBytes += message.bytes.size();
    // Going over the limit ends the whole pipe; the true flag tells the caller to drop the
    // sender's connection too.
    if (pipe.waitingBytes > waitingLimit_) {
        drop(name);
        return Route{std::nullopt, true};
    }
    pipe.waiting << std::move(message);
    return {};
}

std::optional<Peer::Id> SessionPipes::leave(Peer::Id peer)
{
    const auto session = sessionOf_.constFind(peer);
    if (session == sessionOf_.cend())
        return std::nullopt;
    const QString name = session.value();
    // Copied before drop erases the entry, so the other side can still be read afterwards.
    const Pipe pipe = pipes_.value(name);
    drop(name);
    return pipe.host == peer ? pipe.viewer : pipe.host;
}

QList<Peer::Id> SessionPipes::expire(Clock::time_point now)
{
    QList<Peer::Id> ended;
    // Walks a copy because drop edits order_; stopping at the first fresh pipe relies on order_
    // being in opening order, oldest first.
    for (const QString& session : QStringList(order_)) {
        const Pipe& pipe = pipes_[session];
        if (now - pipe.opened <= stale_)
            break;
        for (const auto side : {pipe.host, pipe.viewer}) {
            if (side)
                ended << *side;
        }
        drop(session);
    }
    return ended;
}

std::optional<Peer::Id> SessionPipes::otherSide(Peer::Id peer) const
{
    const auto session = sessionOf_.constFind(peer);
    if (session == sessionOf_.cend())
        return std::nullopt;
    const Pipe pipe = pipes_.value(session.value());
    return pipe.host == peer ? pipe.viewer : pipe.host;
}

QList<Peer::Id> SessionPipes::sidesOf(const QString& session) const
{
    QList<Peer::Id> sides;
    const auto it = pipes_.constFind(session);
    if (it == pipes_.cend())
        return sides;
    for (const auto side : {it->host, it->viewer}) {
        if (side)
            sides << *side;
    }
    return sides;
}

QList<PendingJoin> SessionPipes::pending() const
{
    QList<PendingJoin> list;
    for (const QString& session : order_) {
        const Pipe& pipe = pipes_[session];
        list << PendingJoin{session, pipe.host.has_value(), pipe.viewer.has_value(), pipe.waitingBytes};
    }
    return list;
}

// Removes the pipe, its peers' back-links in sessionOf_ and its place in order_; an unknown name
// changes nothing.
void SessionPipes::drop(const QString& session)
{
    const auto it = pipes_.find(session);
    if (it == pipes_.end())
        return;
    for (const auto side : {it->host, it->viewer}) {
        if (side)
            sessionOf_.remove(*side);
    }
    pipes_.erase(it);
    order_.removeOne(session);
}

} // namespace ryn::pairing_server
