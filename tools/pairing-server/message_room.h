#pragma once

#include "tools/pairing-server/message_buffer.h"
#include "tools/pairing-server/relay_hold.h"

#include <QByteArray>

#include <cstddef>
#include <functional>

namespace ryn::pairing_server {

// The room a pipe's side reads its messages into, taken from the relay's budget before each read,
// so that what a message holds counts from its first byte on, finished or not. The buffer grows
// with what the frames have shown of the message, by doubling up to a budget's largest take and
// by that much after, so that a large message is copied a few times at most; a frame that
// announces more than came so far gets room for about what came.
class MessageRoom {
public:
    struct Room {
        std::size_t bytes = 0; // 0: none now, and the budget's answer says why
        RelayBudget::Outcome outcome = RelayBudget::Outcome::taken;
    };

    explicit MessageRoom(RelayHold hold) : hold_(std::move(hold)) {}

    // RelayHold::readBy: the messages read from now on are for a reader of `reader`.
    void readBy(RelayHold::Network reader) { hold_.readBy(std::move(reader)); }

    // Room for the next read into `buffer`: `frameRest` is what the frame being read still holds
    // (1 or less when unknown, at a message's start), `limit` the largest message. Without room
    // now, `retry` is called once there may be.
    Room next(MessageBuffer& buffer, qint64 frameRest, qint64 limit, const std::function<void()>& retry);
    // The message read whole leaves with what it holds of the budget (its bytes, copied out of a
    // buffer that grew past twice their size); the room starts empty for the next.
    RelayHoldPtr handOver(QByteArray& bytes);
    // What a message held goes back, and a wait for room is given up; the room starts empty.
    void drop() { hold_.release(); }

private:
    RelayHold hold_;
};

} // namespace ryn::pairing_server
