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

// The proofs that wait for their turn to be checked. The peers take turns: the next proof is the
// oldest of the first peer in turn that may be checked now, and that peer then goes behind every
// other; a peer whose first proof comes goes behind all that wait. So no peer's proofs stand
// ahead of another's, however many it sends. A proof whose connection has ended is dropped unseen.
// Used on the server queue only.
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

    bool holds(Raw connection) const;
    void push(Waiting waiting);
    // The next proof of the first peer in turn that `mayCheck` lets through; nothing when none.
    std::optional<Waiting> takeNext(const std::function<bool(const QString& peer)>& mayCheck);
    std::optional<Waiting> take(Raw connection);
    // The peers with proofs waiting, in turn.
    QStringList peers();

private:
    void dropEnded();
    bool waits(const QString& peer) const;

    std::deque<Waiting> waiting_; // in the order they came
    QStringList turns_;
};

} // namespace ryn
