#pragma once

#include "tools/pairing-server/peer.h"
#include "tools/pairing-server/relay_budget.h"
#include "tools/pairing-server/session_pipes.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ryn::pairing_server {

struct ServerContext;

// The joins of session pipes and what they carry. Each side gets "ok" at once; the first may then
// send a little (a session's greeting), which waits for the second, and from then on every
// message of up to a session frame crosses unchanged, text as text and binary as binary: from one
// side's I/O thread straight to the other's, past this thread. A side that closes closes the
// other. While more than the backlog waits to be written to one side, the other side is not read,
// so that TCP holds the sender to the reader's pace. The host's side is taken only with the key
// the call's offer gave the host on its control connection ("auth" without it): a caller holds the
// session from its ticket, and could otherwise take the host's side of its own calls from the
// host's address (the same NAT). That side counts against the host's ID among the connections,
// not against the connections its address may open ("busy" past that).
//
// What the pipes hold counts in the relay's budget (ServerContext::relay) from a message's first
// byte on, against the address of the side that sends it, host sides included, and from the moment
// it is read whole against the address of the side that reads it as well. A side is read only as
// both make room. A side that takes nothing for the send stall is ended by its connection; one
// that waits with a message in hand, for the rest from its client or for the relay's room, while
// its own message does not move for as long is ended here; with either, the pipe. A side's own
// message moves when it is read whole, or when what it sent before is taken by the other side's
// client (the relay holds it back for that reader); pieces of an unfinished message do not, nor
// does anything the other side sends. A side that waits only for the relay's total, its address
// within its part, is not ended for it: once it has waited a while, the pipes holding room of
// addresses beyond their parts that has not moved for as long give it back.
class PipeRelay {
public:
    explicit PipeRelay(ServerContext& context) : context_(context) {}

    void join(Peer& peer, const QJsonObject& join);
    void carry(Peer& from, SessionPipes::Message message);
    // What waited to be written to `peer` has gone: the other side is read again.
    void drained(Peer::Id peer);
    void gone(const Peer& peer);
    // Ends the sides of sessions whose pipes were not joined in time, and the waiting sides whose
    // pipes have moved nothing for the send stall; lets in those the relay's budget queued behind
    // turns never taken.
    void expire();
    // Cuts both sides of a session at once, as a lost network would.
    void drop(const QString& session);

private:
    // The joined side's limits, its "ok" and what waited for it; with both sides in, the pipe.
    void setUp(Peer& peer, const SessionPipes::Joined& joined);
    void send(Peer& to, const SessionPipes::Message& message);
    // The ID of the session's host when the join shows the key its offer gave the host: nobody
    // else takes the host's side. That side counts against the host's ID among the connections.
    std::optional<QString> hostShown(const QString& session, const QJsonObject& join) const;

    void endStalled();
    // Whether `side`'s pipe holds room of an address beyond its part, unmoved since `standing`:
    // its own message in hand, or what waits to be written to `reader`.
    bool holdsStanding(Peer& side, Peer* reader, ConnectionClocks::Clock::time_point standing) const;
    void makeRoom(const QList<Peer*>& holders);
    // Both sides of `side`'s pipe end at once, without close frames: what they hold goes back now.
    void endPipe(Peer::Id side);

    ServerContext& context_;
};

} // namespace ryn::pairing_server
