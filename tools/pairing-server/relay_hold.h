#pragma once

#include "tools/pairing-server/relay_budget.h"

#include <memory>
#include <optional>

namespace ryn::pairing_server {

// Bytes taken from the relay's budget by one side of a network, given back when this goes: a
// message on its way carries one, so that it counts until its last copy is written or dropped. It
// keeps the budget, which outlives the last message that counts in it. One that waits for room
// leaves its place when it goes.
class RelayHold {
public:
    using Network = RelayBudget::Network;

    RelayHold() = default;
    RelayHold(std::shared_ptr<RelayBudget> budget, Network network)
        : budget_(std::move(budget)), network_(std::move(network))
    {
    }
    ~RelayHold() { release(); }

    RelayHold(RelayHold&& other) noexcept;
    RelayHold& operator=(RelayHold&& other) noexcept;
    RelayHold(const RelayHold&) = delete;
    RelayHold& operator=(const RelayHold&) = delete;

    bool isCharged() const { return budget_ != nullptr; }
    const Network& network() const { return network_; }
    qint64 bytes() const { return bytes_; }
    qint64 largestTake() const { return budget_->largestTake(); }

    // The network of the side that reads what this takes (a pipe's other side): each take is
    // judged by what waits for that network too, and what a split carries waits for it.
    void readBy(Network reader) { reader_ = std::move(reader); }
    // More bytes for the message it holds, all it holds counting as that message's.
    RelayBudget::Outcome take(qint64 bytes, std::function<void()> retry);
    void giveBack(qint64 bytes);
    // Gives everything back and leaves its place among those waiting, if it has one.
    void release();
    // What this holds moves to a new hold of the same network, which, with a reader known, waits
    // for that reader and counts against its network too until it goes; this holds nothing after.
    RelayHold split();

private:
    std::shared_ptr<RelayBudget> budget_;
    Network network_;
    std::optional<Network> reader_;
    bool waitsForReader_ = false;
    qint64 bytes_ = 0;
    RelayBudget::Taker taker_ = 0;
    bool waiting_ = false; // refused, and not yet taken since
};

using RelayHoldPtr = std::shared_ptr<const RelayHold>;

} // namespace ryn::pairing_server
