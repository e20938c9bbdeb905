#include "viewer/client/connect_attempt.h"

#include "base/serial_queue.h"

namespace ryn {

std::shared_ptr<ConnectAttempt> ConnectAttempt::start(const QString& host, quint16 port, SerialQueue& queue,
                                                      std::optional<std::chrono::milliseconds> limit,
                                                      std::function<bool()> stillWanted, Settled settled)
{
    auto connection = Connection::connectTo(host, port, queue.thread());
    std::shared_ptr<ConnectAttempt> attempt(
        new ConnectAttempt(connection, std::move(stillWanted), std::move(settled)));
    // The connection keeps the attempt while it runs; the attempt lets go of the connection once
    // it has settled, so the two never keep each other.
    connection->setStateHandler([attempt](Connection::State state, const QString&) { attempt->stateChanged(state); });
    connection->start();
    if (limit) {
        queue.asyncAfter(*limit, [weak = attempt->weak_from_this()] {
            if (const auto self = weak.lock())
                self->box_.fire(nullptr);
        });
    }
    return attempt;
}

ConnectAttempt::ConnectAttempt(Connection::Ptr connection, std::function<bool()> stillWanted, Settled settled)
    : connection_(std::move(connection)), stillWanted_(std::move(stillWanted)),
      box_([this, settled = std::move(settled)](Connection::Ptr ready) {
          // Whoever fires first decides; the connection is the attempt's no more.
          const Connection::Ptr mine = std::exchange(connection_, nullptr);
          if ((!ready || quiet_) && mine)
              mine->cancel();
          if (settled && !quiet_)
              settled(std::move(ready));
      })
{
}

void ConnectAttempt::cancel()
{
    quiet_ = true;
    box_.fire(nullptr);
}

void ConnectAttempt::stateChanged(Connection::State state)
{
    const Connection::Ptr connection = connection_;
    if (!connection)
        return; // settled already: a late state of a connection that was given up or handed on
    if (!stillWanted_()) {
        cancel();
        return;
    }
    switch (state) {
    case Connection::State::ready:
        box_.fire(connection);
        break;
    case Connection::State::failed:
    case Connection::State::cancelled:
        box_.fire(nullptr);
        break;
    case Connection::State::preparing:
        break;
    }
}

} // namespace ryn
