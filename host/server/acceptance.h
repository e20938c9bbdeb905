#pragma once

#include "host/server/guessing_guard.h"
#include "host/server/handshakes.h"
#include "platform/net/session_connection.h"

#include <QString>

class QTcpSocket;

namespace ryn {

class StreamServer;

// The door of the stream server: which connections may speak at all (the local-network filter, the
// lock-out of guessers), the direct pipe's loopback bridge, the signed challenge that opens each
// handshake and its 10 s deadline, and the refusal of a connection to this machine itself.
// Everything runs on the server queue.
class Acceptance {
public:
    using Ptr = net::SessionConnection::Ptr;

    // Connections waiting for their proof at once; a further one is closed at once.
    static constexpr qsizetype maxHandshakes = 64;

    explicit Acceptance(StreamServer& server, GuessingGuard::Timing guessing);

    // A connection the listener accepted.
    void handleNewConnection(QTcpSocket* socket);
    // A relayed session connection the pairing link joined.
    void acceptRelayConnection(const Ptr& connection, const QString& peerID);
    void refuseSelfConnection(const Ptr& connection);

    Handshakes& handshakes() { return handshakes_; }
    GuessingGuard& guard() { return guard_; }

private:
    void acceptConnection(const Ptr& connection, const QString& peer);
    void closeIfNotAuthenticated(const std::weak_ptr<net::SessionConnection>& connection, const QString& peer);

    StreamServer& server_;
    Handshakes handshakes_;
    GuessingGuard guard_;
};

} // namespace ryn
