#pragma once

#include "base/serial_queue.h"
#include "host/server/door_tables.h"
#include "host/server/local_network.h"
#include "host/server/stream_server_timing.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

class QTcpSocket;

namespace ryn {

class Admission;
class ReceivePath;
class SendPath;

// The door of the stream server: which connections may speak at all (the local-network filter, the
// lock-out of guessers), the direct pipe's loopback bridge, the signed challenge that opens each
// handshake and its 10 s deadline, and the refusal of a connection to this machine itself.
// Everything runs on the server queue.
//
// The handshakes are shared out between peers (`PeerKey`: an address, an IPv6 /64, a relayed
// caller's ID), so that no peer can hold the door shut by opening connections it never proves: a
// peer holds at most `maxHandshakesPerPeer` of them, and once all `maxHandshakes` are taken a
// newcomer takes the place of a peer that stands worse: one whose networks guessed more
// (`GuessingGuard::standing`), or that holds more (`Handshakes::placeFor`); a proof waiting its
// turn gives way only to a peer that stands better, and a known peer's newest handshake and those
// whose proofs wait in its lane stand before all others. A known peer that holds its whole share
// gives a newcomer the place of its own oldest handshake that has no proof waiting.
// Relayed callers share `maxCallerHandshakes` places the same way. Each of their handshakes is a
// WebSocket of this host's to the pairing server, which lets one address hold 64 connections:
// with the pipes being joined (`ControlLink::maxJoins`) they stay below it. A peer locked out for
// guessing is shut out at the door when it is an address that has not proved the passcode lately
// (`KnownViewers`); a caller ID, which everyone behind one shared address may have, and a known
// peer are let in and their proofs wait (`ProofTurns`).
class Acceptance {
public:
    using Ptr = net::SessionConnection::Ptr;

    // Connections waiting for their proof at once, on the whole and from one peer.
    static constexpr qsizetype maxHandshakes = 64;
    static constexpr qsizetype maxHandshakesPerPeer = 8;
    static constexpr qsizetype maxCallerHandshakes = 32;

    using Type = StreamMessage::Type;

    // What the door needs of the server beside its sessions and the parts it hands connections to.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual QString describePeer(const net::SessionConnection& connection) const = 0;
        virtual QDateTime now() const = 0;
        // The identity as the handshake uses it.
        virtual HostCredentials credentials() const = 0;
        // Whether viewers of the local network may connect directly. Any thread.
        virtual bool allowsDirectLAN() const = 0;
        // A direct connection was refused; `text` says why.
        virtual void publishRejection(const UserText& text) = 0;
    };

    // What passed the door is read from then on by the receive path, which the server holds it in;
    // whether a proof waits its turn is the admission's to say; the greeting and the refusals leave
    // through the send path.
    Acceptance(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, DoorTables tables,
               const Admission& admission, ReceivePath& receivePath, SendPath& sendPath);

    // A connection the listener accepted.
    void handleNewConnection(QTcpSocket* socket);
    // A relayed session connection the pairing link joined.
    void acceptRelayConnection(const Ptr& connection, const QString& peerID);
    void refuseSelfConnection(const Ptr& connection);
    // Closes a connection whose handshake is given up, and forgets what it held.
    void abandonHandshake(const Ptr& connection);

    // The relay peer whose direct pipe may arrive over loopback TCP, empty for none; either way
    // the bridge of the pipe before is forgotten.
    void setDirectPeer(const QString& peerID);
    const std::optional<QString>& directPeer() const { return directPeer_; }
    // The connection that came over that loopback bridge; null for none.
    const Ptr& bridge() const { return bridge_; }
    void forgetBridge() { bridge_ = nullptr; }

private:
    // `peer` names the connection in the log; `key` is the peer it counts as.
    void acceptConnection(const Ptr& connection, const QString& peer, const PeerKey& key);
    // Whether a handshake may be opened for the peer now, making room for it when all its kind
    // may hold are taken.
    bool makeRoom(const PeerKey& key);
    bool displace(const PeerKey& key, Handshakes::Among among, qsizetype taken);
    // Whether a known peer that holds its whole share has a place of its own to give a newcomer,
    // given up if so.
    bool takeOwnPlace(const PeerKey& key);
    void giveUpPlace(Handshakes::Raw place);
    void closeIfNotAuthenticated(const std::weak_ptr<net::SessionConnection>& connection, const QString& peer);
    void refuse(const Ptr& connection);

    Owner& owner_;
    const SerialQueue& queue_;
    const StreamServerTiming& timing_;
    Handshakes& handshakes_;
    GuessingGuard& guard_;
    KnownViewers& known_;
    SessionRegistry& sessions_;
    const Admission& admission_;
    ReceivePath& receivePath_;
    SendPath& sendPath_;
    std::optional<QString> directPeer_;
    Ptr bridge_;
    // Peers refused for holding their whole share, each logged once until its share is no longer
    // full; and whether the newcomers taking the places of others, and those finding none to take,
    // were logged since the last free place.
    QSet<QString> refusing_;
    bool displacing_ = false;
    bool noPlace_ = false;
};

} // namespace ryn
