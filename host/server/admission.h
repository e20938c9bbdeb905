#pragma once

#include "platform/net/session_connection.h"
#include "host/server/proof_turns.h"
#include "protocol/session/key_schedule.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ryn {

class StreamServer;

// What a connection becomes once it proved the passcode: the controlling guest, a further viewer
// beside it, the replacement of an idle guest, or a refused caller; and the wrong proof's answer,
// 5 s late while the guessing alarm is up. When each proof is checked is `ProofTurns`'s to say.
// Everything runs on the server queue.
class Admission {
public:
    using Ptr = net::SessionConnection::Ptr;

    static constexpr qsizetype proofSize = 64;

    explicit Admission(StreamServer& server);

    // An authProof from a connection that is not the controlling viewer.
    void receiveProof(const QByteArray& payload, const Ptr& connection);
    // The connection's proof waits for its turn.
    bool holdsProof(const net::SessionConnection* connection) const { return turns_.holds(connection); }
    ProofTurns& turns() { return turns_; }

private:
    ProofTurns::Outcome checkProof(const QByteArray& payload, const Ptr& connection);
    // `key` is the peer the connection counted as among the handshakes.
    void wrongProof(const Ptr& connection, const QString& peer, const QString& key);
    void admit(const KeySchedule& schedule, const Ptr& connection, const QString& peer);
    // A refusal sealed under the connection's new keys, then the close.
    void refuse(const KeySchedule& schedule, const Ptr& connection);
    void complete(const KeySchedule& schedule, const Ptr& connection, const QString& peer);
    void storeKeys(const KeySchedule& schedule, const Ptr& connection);
    // The controlling viewer sent something within the last `seconds`.
    bool activeWithin(double seconds) const;

    StreamServer& server_;
    ProofTurns turns_;
};

} // namespace ryn
