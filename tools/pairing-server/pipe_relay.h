#pragma once

#include "tools/pairing-server/peer.h"
#include "tools/pairing-server/session_pipes.h"

#include <QJsonObject>
#include <QSet>

namespace ryn::pairing_server {

struct ServerContext;

// The joins of session pipes and what they carry. Each side gets "ok" at once and may then send
// messages up to a session frame; those of the first side wait for the second, then every message
// crosses unchanged, text as text and binary as binary. A side that closes closes the other. While
// more than the backlog waits to be written to one side, the other side is not read, so that TCP
// holds the sender to the reader's pace. A registered host's own side of its calls' pipes counts
// against its ID, not against the connections its address may open ("busy" past that).
//
// What all pipes hold together is bounded too (ServerContext::relay): past the bound a new pipe's
// first join is refused as an expired one and senders are not read, until the relay has written
// enough of what it holds. A side that takes nothing for the send stall is ended by its connection,
// and with it the pipe.
class PipeRelay {
public:
    explicit PipeRelay(ServerContext& context) : context_(context) {}

    void join(Peer& peer, const QJsonObject& join);
    void carry(Peer& from, SessionPipes::Message message);
    // What waited to be written to `peer` has gone: the other side is read again.
    void drained(Peer::Id peer);
    void gone(const Peer& peer);
    // Ends the sides of sessions whose pipes were not joined in time.
    void expire();
    // Cuts both sides of a session at once, as a lost network would.
    void drop(const QString& session);
    // The relay holds little enough again: the senders held back for it are read again.
    void roomMade();

private:
    void send(Peer& to, const SessionPipes::Message& message);
    // A host's side joined from the address of that host's control connection counts against the
    // host's ID; false when the host holds its fill of pipes.
    bool countAgainstItsHost(const Peer& peer, const QString& session);
    void holdBackWhileFull(Peer& from);
    // The relay's total follows what the pipes hold for their second sides.
    void countWaiting();

    ServerContext& context_;
    QSet<Peer::Id> heldBack_;
    qint64 waitingCounted_ = 0;
};

} // namespace ryn::pairing_server
