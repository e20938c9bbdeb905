#pragma once

#include "platform/net/session_connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// The proofs that wait for their turn to be checked. Each peer stands in line once, however many
// proofs it sends, from when the oldest of them came; the next one checked is that of the peer
// that stands best of those that may be checked now (the fewest wrong codes of its networks), of
// peers that stand alike the one that has waited longest, and of its proofs the oldest. So a
// guesser's fresh addresses, and fresh networks of a provider that guessed, come behind the peers
// that waited before them and behind every stranger from a network that did not guess; no peer
// holds a place older than a proof's bound of waiting; and the proofs of one peer, which no check
// can tell apart before it is made, are checked in the order they came, so that proofs sent after
// the right viewer's behind that shared address do not take its turn (`ProofTurns` keeps one
// proof of a peer not known, taking the older out with `takeOf`). A proof whose connection has
// ended is dropped unseen. Used on the server queue only.
class ProofQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Raw = const net::SessionConnection*;

    struct Waiting {
        std::weak_ptr<net::SessionConnection> connection;
        QByteArray payload;
        QString peer; // the `PeerKey` text it counts against
        Clock::time_point since;
    };

    using MayCheck = std::function<bool(const QString& peer)>;
    // Where a peer stands: lower goes first.
    using Standing = std::function<int(const QString& peer)>;

    bool holds(Raw connection) const;
    void push(Waiting waiting);
    // The next proof of the peers that `mayCheck` lets through; nothing when none.
    std::optional<Waiting> takeNext(const MayCheck& mayCheck, const Standing& standing);
    std::optional<Waiting> take(Raw connection);
    // The proof `peer` has waiting, taken out; nothing when none.
    std::optional<Waiting> takeOf(const QString& peer);
    // The newest proof `peer` has waiting, taken out when more than `kept` of its proofs wait;
    // nothing otherwise.
    std::optional<Waiting> takeNewestBeyond(const QString& peer, qsizetype kept);
    // The oldest proof of the peers `among` lets through, taken out when at least `count` of
    // theirs wait (and one does); nothing otherwise.
    std::optional<Waiting> takeOldestOf(qsizetype count, const MayCheck& among);
    // The peers with proofs waiting.
    QStringList peers();

private:
    void dropEnded();
    // The proof at `it` taken out; nothing at the end.
    std::optional<Waiting> takeAt(std::deque<Waiting>::iterator it);

    std::deque<Waiting> waiting_; // in the order they came
};

} // namespace ryn
