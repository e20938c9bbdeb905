#pragma once

#include "tools/pairing-server/pairing_views.h"
#include "tools/pairing-server/peer.h"
#include "tools/pairing-server/rate_limiter.h"
#include "tools/pairing-server/relay_hold.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace ryn::pairing_server {

enum class PipeSide { host, viewer };

// The relayed pipes of the sessions that calls made: each waits for its host's and its viewer's
// join, keeps what the first side sends until the second comes, then routes every message of one
// side to the other. Pure: it names connections and leaves the sockets to its owner; the time comes
// in as `now`.
class SessionPipes {
public:
    struct Message {
        QByteArray bytes;
        bool text = false;
        // What it holds of the relay's budget, until it is written or dropped.
        RelayHoldPtr hold;
    };

    struct Joined {
        std::optional<Peer::Id> other; // the side that joined first, when this is the second
        QList<Message> waiting;        // what it sent meanwhile, for this side
    };

    struct Route {
        std::optional<Peer::Id> to; // where the message goes now; nothing while it waits
        bool overflow = false;      // the waiting messages passed the limit: the pipe is gone
    };

    SessionPipes(std::chrono::milliseconds stale, qint64 waitingLimit) : stale_(stale), waitingLimit_(waitingLimit) {}

    // A call to the host `hostID` made this session; it waits for its two sides. Only a join that
    // shows `hostKey`, which the host alone was told, takes the host's side.
    void open(const QString& session, const QString& hostID, const QByteArray& hostKey, Clock::time_point now);
    // The ID of the host a session's call went to, when `key` is the one that host was given for
    // it; nothing otherwise, or for a session that is unknown.
    std::optional<QString> hostShowing(const QString& session, QByteArrayView key) const;
    // Nothing for a session that is unknown, past its time without both sides, or whose side has
    // joined already.
    std::optional<Joined> join(const QString& session, PipeSide side, Peer::Id peer, Clock::time_point now);
    Route carry(Peer::Id from, Message message);
    // The peer's side is gone, and so is its pipe: the other side, to end as well.
    std::optional<Peer::Id> leave(Peer::Id peer);
    // Sessions past their time without both sides are dropped: the sides that had joined, to end.
    QList<Peer::Id> expire(Clock::time_point now);

    // The side across from `peer`, once both have joined.
    std::optional<Peer::Id> otherSide(Peer::Id peer) const;
    QList<Peer::Id> sidesOf(const QString& session) const;
    // Sessions still waiting for a side, in the order they were made.
    QList<PendingJoin> pending() const;
    // Every side that has joined.
    QList<Peer::Id> joinedSides() const { return sessionOf_.keys(); }

private:
    struct Pipe {
        Clock::time_point opened;
        QString hostID;
        QByteArray hostKey;
        std::optional<Peer::Id> host;
        std::optional<Peer::Id> viewer;
        QList<Message> waiting;
        qint64 waitingBytes = 0;

        bool complete() const { return host && viewer; }
    };

    void drop(const QString& session);

    const std::chrono::milliseconds stale_;
    const qint64 waitingLimit_;
    QHash<QString, Pipe> pipes_;
    QStringList order_; // sessions by age, for `pending`
    QHash<Peer::Id, QString> sessionOf_;
};

} // namespace ryn::pairing_server
