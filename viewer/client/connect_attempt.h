#pragma once

#include "base/once_box.h"
#include "platform/net/session_connection.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class SerialQueue;

// One TCP attempt of the client towards a host: the connection becoming ready, failing, being
// cancelled or, with a limit, taking too long settles it exactly once, and every loser of that
// race has its connection cancelled. The attempt owns its connection until it settles.
class ConnectAttempt : public std::enable_shared_from_this<ConnectAttempt> {
public:
    using Connection = net::SessionConnection;
    // The ready connection, not yet read from; null when the attempt failed.
    using Settled = std::function<void(Connection::Ptr)>;

    // Starts connecting; called on `queue`, where the connection lives and every report runs.
    // `stillWanted` is asked at each state change: false gives the attempt up (it was overtaken).
    static std::shared_ptr<ConnectAttempt> start(const QString& host, quint16 port, SerialQueue& queue,
                                                 std::optional<std::chrono::milliseconds> limit,
                                                 std::function<bool()> stillWanted, Settled settled);

    // Gives the attempt up: its connection is cancelled and nobody is told. On the queue.
    void cancel();

private:
    ConnectAttempt(Connection::Ptr connection, std::function<bool()> stillWanted, Settled settled);

    void stateChanged(Connection::State state);

    Connection::Ptr connection_;
    bool quiet_ = false;
    const std::function<bool()> stillWanted_;
    OnceBox<Connection::Ptr> box_;
};

} // namespace ryn
