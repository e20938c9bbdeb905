#include "tools/pairing-server/relay_budget.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ryn::pairing_server {

namespace {

constexpr qint64 mebibyte = 1024 * 1024;
// How long a turn is kept for one let in from a queue: its connection is told on its own thread,
// and one that has gone meanwhile never takes it.
constexpr auto turnWait = std::chrono::seconds(5);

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
    , mark_(limits.total - reserve_)
    , pressed_(mark_ / 2)
{
}

qint64 RelayBudget::shareOf(const Account& account) const
{
    return account.kind == Account::Kind::host ? limits_.perHost : limits_.perAddress;
}

qint64 RelayBudget::boundOf(const Account& account, qint64 total) const
{
    if (total <= pressed_)
        return shareOf(account);
    const qint64 holders = held_.size() + (held_.contains(account) ? 0 : 1);
    return std::min(shareOf(account), std::max(2 * largestTake_, mark_ / holders));
}

RelayBudget::Outcome RelayBudget::take(const Account& account, qint64 bytes, std::function<void()> retry,
                                       qint64 holding)
{
    std::vector<std::function<void()>> woken;
    Outcome outcome = Outcome::taken;
    {
        QMutexLocker hold(&lock_);
        outcome = takeHeld(account, bytes, std::move(retry), holding);
        // Room those let in did not take (gone meanwhile, or late) is the next ones' turn.
        if (!awaitsTurns())
            wakeQueues(woken);
    }
    for (const auto& wake : woken)
        wake();
    return outcome;
}

void RelayBudget::wakeLapsed()
{
    std::vector<std::function<void()>> woken;
    {
        QMutexLocker hold(&lock_);
        if (!awaitsTurns())
            wakeQueues(woken);
    }
    for (const auto& wake : woken)
        wake();
}

RelayBudget::Outcome RelayBudget::takeHeld(const Account& account, qint64 bytes, std::function<void()> retry,
                                           qint64 holding)
{
    const bool admitted = admit(account);
    const auto wait = [&](Waiters& waiters, Outcome outcome) {
        if (closed_)
            return outcome;
        // One let in that finds no room again keeps its place.
        if (admitted)
            waiters.push_front(Waiter{account, bytes, holding, std::move(retry)});
        else
            waiters.push_back(Waiter{account, bytes, holding, std::move(retry)});
        return outcome;
    };
    const qint64 held = held_.value(account) + bytes;
    const qint64 total = total_ + bytes;
    // The reserve first: a sender that holds little goes on while anything of the total is left,
    // whatever others hold.
    const bool light = held <= light_;
    if (!light && held > shareOf(account))
        return wait(ownWaiters_[account],
                    account.kind == Account::Kind::host ? Outcome::hostFull : Outcome::addressFull);
    if (!light && held_.value(account) > holding && held > boundOf(account, total))
        return wait(ownWaiters_[account], Outcome::full);
    // Those waiting for the total go first: a sender that reads on would otherwise take the room
    // given back before they are back, again and again.
    Waiters& queue = light ? lightWaiters_ : markWaiters_;
    if (total > (light ? limits_.total : mark_) || (!admitted && (!queue.empty() || awaitsTurns())))
        return wait(queue, Outcome::full);
    total_ = total;
    held_[account] = held;
    return Outcome::taken;
}

void RelayBudget::give(const Account& account, qint64 bytes)
{
    if (bytes <= 0)
        return;
    std::vector<std::function<void()>> woken;
    {
        QMutexLocker hold(&lock_);
        const qint64 before = total_;
        total_ -= bytes;
        lower(held_, account, bytes);
        woken = wakeable(account, before);
    }
    for (const auto& retry : woken)
        retry();
}

bool RelayBudget::admit(const Account& account)
{
    const auto admitted = admitted_.find(account);
    if (admitted == admitted_.end())
        return false;
    const bool inTime = admitted->until >= Clock::now();
    if (--admitted->turns == 0 || !inTime)
        admitted_.erase(admitted);
    return inTime;
}

bool RelayBudget::awaitsTurns()
{
    const auto now = Clock::now();
    admitted_.removeIf([now](const auto& admitted) { return admitted.value().until < now; });
    return !admitted_.isEmpty();
}

template <typename Fits>
void RelayBudget::wakeWhile(Waiters& waiters, const Fits& fits, std::vector<std::function<void()>>& woken)
{
    qint64 together = 0;
    while (!waiters.empty() && fits(waiters.front(), together + waiters.front().bytes)) {
        together += waiters.front().bytes;
        woken.push_back(std::move(waiters.front().retry));
        waiters.pop_front();
    }
}

void RelayBudget::wakeOwn(const Account& account, Waiters& waiters, std::vector<std::function<void()>>& woken) const
{
    const qint64 held = held_.value(account);
    wakeWhile(
        waiters,
        [&](const Waiter& waiter, qint64 bytes) {
            const bool alone = held <= waiter.holding;
            return held + bytes <= (alone ? shareOf(account) : boundOf(account, total_ + bytes));
        },
        woken);
}

std::vector<std::function<void()>> RelayBudget::wakeable(const Account& account, qint64 totalBefore)
{
    std::vector<std::function<void()>> woken;
    // The relay is no longer pressed: those refused their part may have room in their share.
    const qint64 unpressed = pressed_ - largestTake_;
    if (totalBefore > unpressed && total_ <= unpressed) {
        for (auto own = ownWaiters_.begin(); own != ownWaiters_.end();) {
            wakeOwn(own.key(), own.value(), woken);
            own = own->empty() ? ownWaiters_.erase(own) : std::next(own);
        }
    } else if (const auto own = ownWaiters_.find(account); own != ownWaiters_.end()) {
        wakeOwn(account, own.value(), woken);
        if (own->empty())
            ownWaiters_.erase(own);
    }
    wakeQueues(woken);
    return woken;
}

void RelayBudget::wakeQueues(std::vector<std::function<void()>>& woken)
{
    const auto firstCome = [this, &woken](Waiters& waiters, qint64 bound) {
        wakeWhile(
            waiters,
            [this, bound](const Waiter& waiter, qint64 together) {
                if (total_ + together > bound)
                    return false;
                Admission& admission = admitted_[waiter.account];
                ++admission.turns;
                admission.until = Clock::now() + turnWait;
                return true;
            },
            woken);
    };
    firstCome(markWaiters_, mark_);
    firstCome(lightWaiters_, limits_.total);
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
    ownWaiters_.clear();
    markWaiters_.clear();
    lightWaiters_.clear();
    admitted_.clear();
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
    const RelayBudget::Outcome outcome = budget_->take(account_, bytes, std::move(retry), bytes_);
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
