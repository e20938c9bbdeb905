#pragma once

#include "host/server/guessing_guard.h"
#include "host/server/handshakes.h"
#include "platform/net/session_connection.h"

#include <QSet>
#include <QString>

class QTcpSocket;

namespace ryn {

class StreamServer;

// The door of the stream server: which connections may speak at all (the local-network filter, the
// lock-out of guessers), the direct pipe's loopback bridge, the signed challenge that opens each
// handshake and its 10 s deadline, and the refusal of a connection to this machine itself.
// Everything runs on the server queue.
//
// The handshakes are shared out between peers (`PeerKey`: an address, an IPv6 /64, a relayed
// caller's ID), so that no peer can hold the door shut by opening connections it never proves: a
// peer holds at most `maxHandshakesPerPeer` of them, and once all `maxHandshakes` are taken a
// newcomer takes the place of the oldest handshake of whichever peer holds the most. Relayed
// callers share `maxCallerHandshakes` places the same way; while fewer callers than that call, one
// holding a single place is never the one displaced. Each of their handshakes is a WebSocket of
// this host's to the pairing server, which lets one address hold 64 connections: with the pipes
// being joined (`ControlLink::maxJoins`) they stay below it. A peer locked out for guessing is
// shut out at the door when it is an address; a caller ID, which everyone behind one shared
// address may have, is let in and its proof waits (`ProofTurns`).
class Acceptance {
public:
    using Ptr = net::SessionConnection::Ptr;

    // Connections waiting for their proof at once, on the whole and from one peer.
    static constexpr qsizetype maxHandshakes = 64;
    static constexpr qsizetype maxHandshakesPerPeer = 8;
    static constexpr qsizetype maxCallerHandshakes = 32;

    explicit Acceptance(StreamServer& server, GuessingGuard::Timing guessing);

    // A connection the listener accepted.
    void handleNewConnection(QTcpSocket* socket);
    // A relayed session connection the pairing link joined.
    void acceptRelayConnection(const Ptr& connection, const QString& peerID);
    void refuseSelfConnection(const Ptr& connection);
    // Closes a connection whose handshake is given up, and forgets what it held.
    void abandonHandshake(const Ptr& connection);

    Handshakes& handshakes() { return handshakes_; }
    GuessingGuard& guard() { return guard_; }

private:
    // `peer` names the connection in the log; `key` is the peer it counts as.
    void acceptConnection(const Ptr& connection, const QString& peer, const PeerKey& key);
    // Whether a handshake may be opened for the peer now, making room for it when all its kind
    // may hold are taken.
    bool makeRoom(const PeerKey& key);
    void displace(Handshakes::Among among, qsizetype taken);
    void closeIfNotAuthenticated(const std::weak_ptr<net::SessionConnection>& connection, const QString& peer);
    void refuse(const Ptr& connection);

    StreamServer& server_;
    Handshakes handshakes_;
    GuessingGuard guard_;
    // Peers refused for holding their whole share, each logged once until its share is no longer
    // full; and whether the newcomers taking the places of others were logged since the last free
    // place.
    QSet<QString> refusing_;
    bool displacing_ = false;
};

} // namespace ryn
