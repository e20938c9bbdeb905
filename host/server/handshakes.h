#pragma once

#include "platform/crypto/ed25519.h"
#include "platform/crypto/x25519.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_security.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>

namespace ryn {

// The peer a connection counts as for every per-peer limit of the door: its share of the
// handshakes, its lock-out, whether it proved the passcode lately. An address for a direct
// connection (an IPv6 address by its /64, `net::peerKeyOf`), or the caller ID the pairing
// server named a relayed caller by, which everyone behind one shared address may have.
struct PeerKey {
    QString text;
    bool caller = false;
};

// What the host proves itself with and checks proofs against, read once from its identity.
struct HostCredentials {
    QString id;
    QString passcode;
    int tag = 0;
    std::optional<crypto::Ed25519PrivateKey> signingKey;
};

// The handshakes in progress: per connection, the greeting it was sent and the
// ephemeral key of its agreement, from the challenge until the proof is taken or the connection
// ends, with the peer whose share of the handshakes it counts against. Used on the server queue
// only.
class Handshakes {
public:
    using Raw = const net::SessionConnection*;

    struct Pending {
        StreamSecurity::HostHello hello;
        crypto::X25519PrivateKey eph;
        PeerKey peer;   // the peer whose share it counts against
        quint64 opened; // handshakes opened before it
    };

    // Opens a handshake for the connection: the signed greeting to send as `challenge`, or
    // nothing when it cannot be built (no signing key, or signing failed).
    std::optional<QByteArray> open(Raw connection, const PeerKey& peer, const HostCredentials& credentials);
    std::optional<Pending> take(Raw connection);
    bool contains(Raw connection) const { return pending_.count(connection) != 0; }
    void forget(Raw connection) { pending_.erase(connection); }
    void clear() { pending_.clear(); }

    // Whose handshakes a count or a choice looks at: everyone's, or the relayed callers' alone.
    enum class Among { everyone, callers };
    qsizetype size(Among among = Among::everyone) const;

    // The peer a pending handshake counts against.
    std::optional<PeerKey> peerOf(Raw connection) const;
    // How many handshakes the peer holds.
    qsizetype heldBy(const QString& peer) const;
    // What a choice of places asks of the door about peers and their handshakes.
    struct Standings {
        // The wrong codes of the peer's networks.
        std::function<int(const QString&)> wrongCodes;
        // The peer proved the passcode lately.
        std::function<bool(const QString&)> known;
        // The handshake's proof waits its turn.
        std::function<bool(Raw)> proofWaits;
    };
    // The handshake whose place a newcomer of `peer` takes once all its kind may hold are taken.
    // The newest handshake of a known peer, the newcomer's if it is one, and those whose proofs
    // wait in its lane stand before all others, so that a viewer this host knows is greeted
    // whatever its networks did and its proof is checked in its turn, while whoever shares its
    // networks gains no such place, and whoever shares its very key those few. Then the peers
    // stand by their networks' wrong codes, then by the handshakes they hold (the newcomer's
    // counted); of those that stand worst, a handshake that has sent no proof goes before one
    // whose proof waits, the oldest first. A handshake gives way only to a peer that stands no
    // worse than its own, and a waiting proof only to one that stands better: a newer caller of
    // another peer cannot take the place of a proof that waits its turn. Nothing when no place
    // may be taken.
    std::optional<Raw> placeFor(const QString& peer, Among among, const Standings& standings) const;
    // The oldest handshake of `peer` whose proof does not wait: the place of its own that a
    // newcomer of a known peer takes once the peer holds its whole share. Nothing when each of
    // its handshakes has a proof waiting.
    std::optional<Raw> oldestNotWaiting(const QString& peer, const std::function<bool(Raw)>& proofWaits) const;

private:
    std::unordered_map<Raw, Pending> pending_;
    quint64 opened_ = 0;
};

} // namespace ryn
