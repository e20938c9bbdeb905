#pragma once

#include "platform/net/session_connection.h"
#include "protocol/session/key_schedule.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

namespace ryn {

class StreamServer;

// What a connection becomes once it proved the passcode: the controlling guest, a further viewer
// beside it, the replacement of an idle guest, or a refused caller; and the wrong proof's answer.
//
// While the guessing alarm is up every wrong proof is answered 5 s late. Proofs are then also
// checked one at a time: a proof that arrives while a wrong one waits for its answer waits its
// turn, so the whole host answers at most one wrong proof per 5 s, however many peers or
// connections guess at once. Everything runs on the server queue.
class Admission {
public:
    using Ptr = net::SessionConnection::Ptr;

    static constexpr qsizetype proofSize = 64;

    explicit Admission(StreamServer& server) : server_(server) {}

    // An authProof from a connection that is not the controlling viewer.
    void receiveProof(const QByteArray& payload, const Ptr& connection);

private:
    struct WaitingProof {
        std::weak_ptr<net::SessionConnection> connection;
        QByteArray payload;
    };

    void checkProof(const QByteArray& payload, const Ptr& connection);
    void wrongProof(const Ptr& connection, const QString& peer);
    void admit(const KeySchedule& schedule, const Ptr& connection, const QString& peer);
    // A refusal sealed under the connection's new keys, then the close.
    void refuse(const KeySchedule& schedule, const Ptr& connection);
    void complete(const KeySchedule& schedule, const Ptr& connection, const QString& peer);
    void storeKeys(const KeySchedule& schedule, const Ptr& connection);
    // The controlling viewer sent something within the last `seconds`.
    bool activeWithin(double seconds) const;
    void checkWaitingProofs();

    StreamServer& server_;
    // A wrong proof waits for its late answer; proofs that came meanwhile wait here.
    bool answering_ = false;
    std::deque<WaitingProof> waiting_;
};

} // namespace ryn
