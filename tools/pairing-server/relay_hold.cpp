/*
 * Tracks the bytes one hold has taken from a shared relay budget. take asks the budget for the
 * hold's network and known reader, and adds the bytes only when they are let in. giveBack and
 * release return them, and split hands the count to a new hold. Moves carry every field and zero
 * the source, so the source gives nothing back when it goes.
 */
#include "tools/pairing-server/relay_hold.h"

#include <algorithm>
#include <utility>

namespace ryn::pairing_server {

RelayHold::RelayHold(RelayHold&& other) noexcept
    : budget_(std::move(other.budget_))
    , network_(std::move(other.network_))
    , reader_(std::move(other.reader_))
    , waitsForReader_(std::exchange(other.waitsForReader_, false))
    , bytes_(std::exchange(other.bytes_, 0))
    , taker_(std::exchange(other.taker_, 0))
    , waiting_(std::exchange(other.waiting_, false))
{
}

RelayHold& RelayHold::operator=(RelayHold&& other) noexcept
{
    if (this != &other) {
        // Returns what this held before, and leaves any waiting place, before taking over the
        // other's.
        release();
        budget_ = std::move(other.budget_);
        network_ = std::move(other.network_);
        reader_ = std::move(other.reader_);
        waitsForReader_ = std::exchange(other.waitsForReader_, false);
        bytes_ = std::exchange(other.bytes_, 0);
        taker_ = std::exchange(other.taker_, 0);
        waiting_ = std::exchange(other.waiting_, false);
    }
    return *this;
}

RelayBudget::Outcome RelayHold::take(qint64 bytes, std::function<void()> retry)
{
    // Made on the first take and kept, so a retry after refusal keeps its place among the waiters.
    if (taker_ == 0)
        taker_ = budget_->newTaker();
    const RelayBudget::Outcome outcome = budget_->take({network_, bytes, bytes_, reader_}, taker_, std::move(retry));
    // A refused take adds nothing, and waiting_ lets release withdraw the place it holds.
    waiting_ = outcome != RelayBudget::Outcome::taken;
    if (!waiting_)
        bytes_ += bytes;
    return outcome;
}

void RelayHold::release()
{
    if (std::exchange(waiting_, false))
        budget_->withdraw(taker_);
    giveBack(bytes_);
}

void RelayHold::giveBack(qint64 bytes)
{
    // Clamped so a hold never gives back more than it took.
    bytes = std::min(bytes, bytes_);
    if (!budget_ || bytes <= 0)
        return;
    bytes_ -= bytes;
    // Bytes that a split set waiting for a reader leave that reader's count too.
    budget_->give(network_, bytes, waitsForReader_ ? reader_ : std::nullopt);
}

RelayHold RelayHold::split()
{
    RelayHold moved(budget_, network_);
    moved.reader_ = reader_;
    moved.bytes_ = std::exchange(bytes_, 0);
    // Only a non-empty split with a known reader counts against the reader's network.
    if (reader_ && moved.bytes_ > 0) {
        budget_->waitFor(*reader_, moved.bytes_);
        moved.waitsForReader_ = true;
    }
    return moved;
}

} // namespace ryn::pairing_server
