#include "tools/pairing-server/relay_budget.h"

#include <algorithm>
#include <utility>

namespace ryn::pairing_server {

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// A bound is open again to those waiting for it once what it counts has fallen to three quarters
// of it: with takes of at most a quarter, each of them fits then.
bool hasRoom(qint64 held, qint64 bound)
{
    return held <= bound - bound / 4;
}

template <typename Key>
void lower(QHash<Key, qint64>& counts, const Key& key, qint64 bytes)
{
    const auto count = counts.find(key);
    if (count != counts.end() && (count.value() -= bytes) <= 0)
        counts.erase(count);
}

} // namespace

RelayBudget::RelayBudget(const Limits& limits)
    : limits_(limits)
    , reserve_(limits.total / 16)
    , light_(std::min(mebibyte, std::min(limits.perAddress, limits.perHost) / 16))
    , largestTake_(std::max<qint64>(
          1, std::min({mebibyte, limits.perAddress / 4, limits.perHost / 4, (limits.total - reserve_) / 4})))
{
}

qint64 RelayBudget::shareOf(const Account& account) const
{
    return account.kind == Account::Kind::host ? limits_.perHost : limits_.perAddress;
}

RelayBudget::Outcome RelayBudget::take(const Account& account, qint64 bytes, std::function<void()> retry)
{
    QMutexLocker hold(&lock_);
    const auto wait = [this, &retry](Waiters& waiters) {
        if (!closed_)
            waiters.push_back(std::move(retry));
    };
    const qint64 held = held_.value(account) + bytes;
    const qint64 total = total_ + bytes;
    // The reserve first: a sender that holds little goes on while anything of the total is left,
    // whatever others hold.
    const bool light = held <= light_ && total <= limits_.total;
    if (!light && held > shareOf(account)) {
        wait(shareWaiters_[account]);
        return account.kind == Account::Kind::host ? Outcome::hostFull : Outcome::addressFull;
    }
    if (!light && total > limits_.total - reserve_) {
        wait(totalWaiters_);
        return Outcome::full;
    }
    total_ = total;
    held_[account] = held;
    return Outcome::taken;
}

void RelayBudget::give(const Account& account, qint64 bytes)
{
    if (bytes <= 0)
        return;
    Waiters woken;
    {
        QMutexLocker hold(&lock_);
        total_ -= bytes;
        lower(held_, account, bytes);
        woken = wakeable(account);
    }
    for (const auto& retry : woken)
        retry();
}

RelayBudget::Waiters RelayBudget::wakeable(const Account& account)
{
    Waiters woken;
    const auto wake = [&woken](Waiters&& waiters) {
        woken.insert(woken.end(), std::make_move_iterator(waiters.begin()), std::make_move_iterator(waiters.end()));
    };
    if (!shareWaiters_.isEmpty() && hasRoom(held_.value(account), shareOf(account)))
        wake(shareWaiters_.take(account));
    if (!totalWaiters_.empty() && hasRoom(total_, limits_.total - reserve_))
        wake(std::exchange(totalWaiters_, {}));
    return woken;
}

qint64 RelayBudget::held() const
{
    QMutexLocker hold(&lock_);
    return total_;
}

void RelayBudget::close()
{
    QMutexLocker hold(&lock_);
    closed_ = true;
    shareWaiters_.clear();
    totalWaiters_.clear();
}

RelayHold::RelayHold(RelayHold&& other) noexcept
    : budget_(std::move(other.budget_))
    , account_(std::move(other.account_))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

RelayHold& RelayHold::operator=(RelayHold&& other) noexcept
{
    if (this != &other) {
        giveBack(bytes_);
        budget_ = std::move(other.budget_);
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

RelayBudget::Outcome RelayHold::take(qint64 bytes, std::function<void()> retry)
{
    const RelayBudget::Outcome outcome = budget_->take(account_, bytes, std::move(retry));
    if (outcome == RelayBudget::Outcome::taken)
        bytes_ += bytes;
    return outcome;
}

void RelayHold::giveBack(qint64 bytes)
{
    bytes = std::min(bytes, bytes_);
    if (!budget_ || bytes <= 0)
        return;
    bytes_ -= bytes;
    budget_->give(account_, bytes);
}

RelayHold RelayHold::split()
{
    RelayHold moved(budget_, account_);
    moved.bytes_ = std::exchange(bytes_, 0);
    return moved;
}

} // namespace ryn::pairing_server
