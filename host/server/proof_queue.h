#pragma once

#include "platform/net/session_connection.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// The proofs that wait for their turn while proofs are checked one at a time. It holds at most one
// proof per peer, and hands out first the proofs of peers that have not guessed wrong lately, in
// the order they came, then the others in theirs, so that guessers queue behind everyone else.
// A proof whose connection has ended is dropped unseen. Used on the server queue only.
class ProofQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Raw = const net::SessionConnection*;

    struct Waiting {
        std::weak_ptr<net::SessionConnection> connection;
        QByteArray payload;
        QString peer; // the peer it counts against
        Clock::time_point since;
    };

    bool empty();
    // A proof of the peer waits.
    bool holdsPeer(const QString& peer);
    bool holds(Raw connection);
    void push(Waiting waiting) { waiting_.push_back(std::move(waiting)); }
    // The next proof to check: the first whose peer has not `guessed`, else the first.
    std::optional<Waiting> takeNext(const std::function<bool(const QString& peer)>& guessed);
    std::optional<Waiting> take(Raw connection);

private:
    void dropEnded();

    std::deque<Waiting> waiting_;
};

} // namespace ryn
