#pragma once

#include "base/serial_queue.h"
#include "host/server/guessing_guard.h"
#include "host/server/handshakes.h"
#include "host/server/known_lanes.h"
#include "host/server/known_viewers.h"
#include "host/server/proof_budget.h"
#include "host/server/proof_queue.h"
#include "host/server/stream_server_timing.h"
#include "platform/net/session_connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ryn {

// When each proof of the passcode is checked, so that the right one is never starved behind
// guessers while the whole host answers no more wrong ones than its budget (`ProofBudget`):
// - a proof is checked at once while the budget lasts and no proof that stands before it may be
//   checked; otherwise it waits its turn (`ProofQueue`: the peers whose networks guessed least
//   first, of those the one that has waited longest);
// - a peer not known has one proof waiting at most: a newer one closes the older unchecked, and
//   the peer stands in line from the newer on;
// - peers not known that stand alike, which no order can tell apart, have `alikeWaiting` proofs
//   waiting for the budget at most: a newer one closes the oldest unchecked, so that guessers
//   spread over fresh networks keep no line standing that a stranger among them waits behind;
// - a peer that proved the passcode within the last 30 days (`KnownViewers`) has a lane of its
//   own beside the budget (`KnownLanes`), which neither the budget nor its lock-out holds, so that
//   the right viewer gets in while someone behind its shared address guesses. Its proofs, which
//   no check tells apart before it is made, are checked in the order they came, and `laneWaiting`
//   of them wait at most: a further one is closed unchecked when it comes (its viewer dials
//   again), never one already waiting. So a neighbour that sends proof after proof takes no turn
//   of a proof that came before its own, and a right proof in the lane is never closed unchecked:
//   neither the lock-out nor the bound of waiting below closes it;
// - a wrong proof spends the budget whoever sends it, and a known peer's lane too;
// - a locked-out peer that is not known: an address is shut out, its proof's connection closed
//   unchecked; a caller ID, which everyone behind one shared address may have, is not: its proof
//   waits until the lock-out ends, and only its newest waits, so a proof kept waiting through the
//   lock-out does not lengthen it before the right viewer's is checked.
// A waiting proof does not count against the handshake's deadline but has a bound of its own,
// counted from when it may be checked. Everything runs on the server queue.
class ProofTurns {
public:
    using Ptr = net::SessionConnection::Ptr;
    enum class Outcome { right, wrong, unchecked };

    // As many as the budget's turns check in 10 s: a stranger among guessers that bring one
    // fresh network every 5 s is checked within that.
    static constexpr qsizetype alikeWaiting = 2;
    // A known peer's proofs waiting in its lane: the viewer's proof that finds a place there is
    // checked within two turns of the lane (40 s).
    static constexpr qsizetype laneWaiting = 2;
    using Check = std::function<Outcome(const QByteArray& payload, const Ptr& connection)>;

    // What the turns need of the server beside the handshakes, the lock-outs and the known peers.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual QString describePeer(const net::SessionConnection& connection) const = 0;
        virtual QDateTime now() const = 0;
        // Closes a connection whose handshake is given up, and forgets what it held.
        virtual void abandonHandshake(const Ptr& connection) = 0;
    };

    ProofTurns(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, const Handshakes& handshakes,
               GuessingGuard& guard, KnownViewers& known, Check check);

    void receive(const QByteArray& payload, const Ptr& connection);
    // The connection's proof waits for its turn.
    bool holds(const net::SessionConnection* connection) const { return waiting_.holds(connection); }
    ProofBudget& budget() { return budget_; }

private:
    using Clock = ProofBudget::Clock;

    void dropOlder(const QString& peer);
    void dropOldestAlike(const QString& peer);
    void dropBeyondLane(const QString& peer);
    // Closes the connection of a proof taken out of the line, saying why.
    void closeUnchecked(const std::optional<ProofQueue::Waiting>& proof, const QString& why);
    void checkNow(const QByteArray& payload, const Ptr& connection, const QString& peer);
    // Logs why the proof was left waiting, and arms its bound.
    void wait(const Ptr& connection, const QString& peer);
    bool mayCheck(const QString& peer);
    // Checks every proof whose turn it is; `fresh` is the one that just came, which did not wait.
    void takeTurns(const net::SessionConnection* fresh = nullptr);
    // Takes the turns again when the next proof may be checked: the budget or a known peer's lane
    // lasts again, or a lock-out ends.
    void armTurns();
    std::chrono::milliseconds untilCheckable(const QString& peer);
    void giveUp(const std::weak_ptr<net::SessionConnection>& connection);
    // What is left of the peer's lock-out; zero when it is not locked out.
    std::chrono::milliseconds lockLeft(const QString& peer);
    bool isKnown(const QString& peer) const { return known_.contains(peer, owner_.now()); }

    Owner& owner_;
    const SerialQueue& queue_;
    const std::chrono::milliseconds proofWait_;
    const Handshakes& handshakes_;
    GuessingGuard& guard_;
    KnownViewers& known_;
    const Check check_;
    ProofBudget budget_;
    KnownLanes lanes_;
    ProofQueue waiting_;
    // Only the timer armed last takes the turns.
    quint64 turnsArmed_ = 0;
};

} // namespace ryn
