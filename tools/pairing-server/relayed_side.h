#pragma once

#include "tools/pairing-server/connection_clocks.h"
#include "tools/pairing-server/message_room.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace ryn::pairing_server {

class ClientConnection;
class RefusalTally;

// What a pipe's side does with the relay, on its connection's thread: each message is read into
// room the relay's budget gives it (MessageRoom); without room the side waits, the kind of its wait
// said in the log and on its clocks, until the budget tells it to try again; and once the other
// side has joined, its messages go to that side straight, and reading waits while that side is
// behind.
class RelayedSide {
public:
    // `retry`: called, on any thread, each time the budget may have room for the side that waits.
    RelayedSide(RelayHold hold, RefusalTally& tally, ConnectionClocks& clocks, std::function<void()> retry)
        : room_(std::move(hold)), tally_(tally), clocks_(clocks), retry_(std::move(retry))
    {
    }

    // The other side, whose client's network is `reader`: what is read from now on goes there,
    // and waits for that reader as well as for this side's sender.
    void linkTo(const std::shared_ptr<ClientConnection>& peer, const RelayBudget::Network& reader);
    std::shared_ptr<ClientConnection> peer() const { return peer_.lock(); }
    // Whether reading waits: for the relay's room, or for the other side to take what it has.
    bool isHeldBack() const;
    bool awaitsRoom() const { return awaitingRoom_; }

    // Room for the next read into `buffer` (MessageRoom::next); none when the side must wait, which
    // the log says of `source`, until `retry` comes.
    std::optional<std::size_t> room(MessageBuffer& buffer, qint64 frameRest, qint64 limit, const QString& source);
    // The budget told it to try again.
    void roomMade();
    RelayHoldPtr handOver(QByteArray& bytes) { return room_.handOver(bytes); }
    void drop() { room_.drop(); }

private:
    void noteWait(RelayBudget::Outcome outcome, const QString& source) const;

    MessageRoom room_;
    RefusalTally& tally_;
    ConnectionClocks& clocks_;
    const std::function<void()> retry_;
    std::weak_ptr<ClientConnection> peer_;
    bool awaitingRoom_ = false;
};

} // namespace ryn::pairing_server
