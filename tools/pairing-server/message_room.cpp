#include "tools/pairing-server/message_room.h"

#include <algorithm>

namespace ryn::pairing_server {

namespace {

// Beast reads a frame's header and what came with it first.
constexpr qint64 firstPiece = 2048;
// How far past what came a frame's length is believed.
constexpr qint64 aheadStep = 64 * 1024;

} // namespace

MessageRoom::Room MessageRoom::next(MessageBuffer& buffer, qint64 frameRest, qint64 limit,
                                    const std::function<void()>& retry)
{
    const qint64 size = qint64(buffer.size());
    const qint64 capacity = qint64(buffer.capacity());
    const qint64 ahead = std::min(frameRest, std::max(size, aheadStep));
    const qint64 wanted = size + std::max(ahead, firstPiece);
    if (wanted > capacity) {
        // One take at a time, whole or not at all: rooms that each kept part of what they wait
        // for would wait on each other.
        const qint64 grown = std::min(std::max(wanted, std::min(2 * capacity, limit)), capacity + hold_.largestTake());
        if (grown > hold_.bytes()) {
            const auto outcome = hold_.take(grown - hold_.bytes(), retry);
            if (outcome != RelayBudget::Outcome::taken)
                return Room{0, outcome};
        }
        buffer.reserve(std::size_t(grown));
    }
    return Room{std::size_t(std::min(qint64(buffer.capacity()), hold_.bytes()) - size), RelayBudget::Outcome::taken};
}

RelayHoldPtr MessageRoom::handOver(QByteArray& bytes)
{
    if (bytes.size() < hold_.bytes() / 2) {
        bytes = QByteArray(bytes.constData(), bytes.size());
        hold_.giveBack(hold_.bytes() - bytes.size());
    }
    return std::make_shared<const RelayHold>(hold_.split());
}

} // namespace ryn::pairing_server
