#pragma once

#include "platform/net/session_connection.h"
#include "host/server/proof_queue.h"
#include "protocol/session/key_schedule.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

namespace ryn {

class StreamServer;

// What a connection becomes once it proved the passcode: the controlling guest, a further viewer
// beside it, the replacement of an idle guest, or a refused caller; and the wrong proof's answer.
//
// While the guessing alarm is up every wrong proof is answered 5 s late. Proofs are then also
// checked one at a time: a proof that arrives while a wrong one waits for its answer waits its
// turn, so the whole host answers at most one wrong proof per 5 s, however many peers or
// connections guess at once. The right passcode is not starved behind them: peers that guessed
// wrong since the alarm rose wait behind every other, each peer has one proof waiting at most
// (a second is refused), and the wait does not count against the handshake's deadline but has a
// bound of its own. Everything runs on the server queue.
class Admission {
public:
    using Ptr = net::SessionConnection::Ptr;

    static constexpr qsizetype proofSize = 64;

    explicit Admission(StreamServer& server) : server_(server) {}

    // An authProof from a connection that is not the controlling viewer.
    void receiveProof(const QByteArray& payload, const Ptr& connection);
    // The connection's proof waits for its turn.
    bool holdsProof(const net::SessionConnection* connection) { return waiting_.holds(connection); }

private:
    void checkProof(const QByteArray& payload, const Ptr& connection);
    // `share` is the peer the connection counted as among the handshakes.
    void wrongProof(const Ptr& connection, const QString& peer, const QString& share);
    void admit(const KeySchedule& schedule, const Ptr& connection, const QString& peer);
    // A refusal sealed under the connection's new keys, then the close.
    void refuse(const KeySchedule& schedule, const Ptr& connection);
    void complete(const KeySchedule& schedule, const Ptr& connection, const QString& peer);
    void storeKeys(const KeySchedule& schedule, const Ptr& connection);
    // The controlling viewer sent something within the last `seconds`.
    bool activeWithin(double seconds) const;
    void checkWaitingProofs();
    // A proof that waited past its bound: its connection is closed.
    void giveUpWaiting(const std::weak_ptr<net::SessionConnection>& connection);

    StreamServer& server_;
    // A wrong proof waits for its late answer; proofs that came meanwhile wait here.
    bool answering_ = false;
    ProofQueue waiting_;
    // The peers (as shared out among the handshakes) that guessed wrong since the alarm rose.
    QSet<QString> guessedSinceAlarm_;
};

} // namespace ryn
