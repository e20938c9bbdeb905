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

// The proofs that wait for their turn to be checked. The next one is the newest proof of the peer
// that stands best of those that may be checked now: the fewest wrong codes, then the one that
// began waiting last. So a guesser goes behind every peer that guessed less, however many proofs
// it sends; a newcomer does not queue behind the backlog of the peers that waited before it; and
// a proof that a peer keeps waiting, through a lock-out for instance, is not checked before a
// newer one of the same peer, which may be the right viewer behind that shared address. A proof
// whose connection has ended is dropped unseen. Used on the server queue only.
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
    using WrongCodes = std::function<int(const QString& peer)>;

    bool holds(Raw connection) const;
    void push(Waiting waiting);
    // The next proof of the peers that `mayCheck` lets through; nothing when none.
    std::optional<Waiting> takeNext(const MayCheck& mayCheck, const WrongCodes& wrongCodes);
    std::optional<Waiting> take(Raw connection);
    // The peers with proofs waiting.
    QStringList peers();

private:
    void dropEnded();

    std::deque<Waiting> waiting_; // in the order they came
};

} // namespace ryn
