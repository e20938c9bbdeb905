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
                                       qint64 holding, Taker taker)
{
    std::vector<std::function<void()>> woken;
    Outcome outcome = Outcome::taken;
    {
        QMutexLocker hold(&lock_);
        outcome = takeHeld(Waiter{account, bytes, holding, std::move(retry), taker});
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

bool RelayBudget::isLight(qint64 held) const
{
    return held <= light_;
}

qint64 RelayBudget::totalBound(bool light) const
{
    return light ? limits_.total : mark_;
}

std::optional<RelayBudget::Outcome> RelayBudget::ownRefusal(const Waiter& waiter, qint64 ahead) const
{
    const qint64 had = held_.value(waiter.account) + ahead;
    const qint64 held = had + waiter.bytes;
    // The reserve first: a sender that holds little goes on while anything of the total is left,
    // whatever others hold.
    if (isLight(held))
        return std::nullopt;
    if (held > shareOf(waiter.account))
        return waiter.account.kind == Account::Kind::host ? Outcome::hostFull : Outcome::addressFull;
    // Only what waits for its readers counts against its part: a sender with nothing else on its
    // way finishes its message within its share.
    if (had > waiter.holding && held > boundOf(waiter.account, total_ + ahead + waiter.bytes))
        return Outcome::partFull;
    return std::nullopt;
}

RelayBudget::Outcome RelayBudget::takeHeld(Waiter wanted)
{
    const bool admitted = admit(wanted);
    const auto wait = [&](Waiters& waiters, Outcome outcome) {
        if (closed_)
            return outcome;
        // One let in that finds no room again keeps its place.
        if (admitted)
            waiters.push_front(std::move(wanted));
        else
            waiters.push_back(std::move(wanted));
        return outcome;
    };
    if (const auto refusal = ownRefusal(wanted, 0))
        return wait(ownWaiters_[wanted.account], *refusal);
    // Those waiting for the total go first: a sender that reads on would otherwise take the room
    // given back before they are back, again and again.
    const bool light = isLight(held_.value(wanted.account) + wanted.bytes);
    Waiters& queue = light ? lightWaiters_ : markWaiters_;
    if (total_ + wanted.bytes > totalBound(light) || (!admitted && (!queue.empty() || awaitsTurns())))
        return wait(queue, Outcome::full);
    total_ += wanted.bytes;
    held_[wanted.account] += wanted.bytes;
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

bool RelayBudget::admit(const Waiter& wanted)
{
    turnOf_.remove(wanted.taker);
    const auto admitted = admitted_.find(wanted.account);
    if (admitted == admitted_.end())
        return false;
    const bool inTime = admitted->until >= Clock::now();
    if (--admitted->turns == 0 || !inTime)
        admitted_.erase(admitted);
    return inTime;
}

void RelayBudget::withdraw(Taker taker)
{
    std::vector<std::function<void()>> woken;
    {
        QMutexLocker hold(&lock_);
        const auto theTaker = [taker](const Waiter& waiter) { return waiter.taker == taker; };
        for (Waiters& waiters : ownWaiters_)
            std::erase_if(waiters, theTaker);
        ownWaiters_.removeIf([](const auto& waiters) { return waiters.value().empty(); });
        std::erase_if(markWaiters_, theTaker);
        std::erase_if(lightWaiters_, theTaker);
        if (const auto turn = turnOf_.constFind(taker); turn != turnOf_.cend()) {
            const auto admitted = admitted_.find(turn.value());
            if (admitted != admitted_.end() && --admitted->turns == 0)
                admitted_.erase(admitted);
            turnOf_.erase(turn);
        }
        // Whoever waited behind it, or for the turn it had, may go now.
        if (!awaitsTurns())
            wakeQueues(woken);
    }
    for (const auto& wake : woken)
        wake();
}

bool RelayBudget::beyondPart(const Account& account) const
{
    QMutexLocker hold(&lock_);
    return held_.value(account) > boundOf(account, total_);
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

void RelayBudget::wakeOwn(Waiters& waiters, std::vector<std::function<void()>>& woken) const
{
    wakeWhile(
        waiters, [this](const Waiter& waiter, qint64 together) { return !ownRefusal(waiter, together - waiter.bytes); },
        woken);
}

std::vector<std::function<void()>> RelayBudget::wakeable(const Account& account, qint64 totalBefore)
{
    std::vector<std::function<void()>> woken;
    // The relay is no longer pressed: those refused their part may have room in their share.
    const qint64 unpressed = pressed_ - largestTake_;
    if (totalBefore > unpressed && total_ <= unpressed) {
        for (auto own = ownWaiters_.begin(); own != ownWaiters_.end();) {
            wakeOwn(own.value(), woken);
            own = own->empty() ? ownWaiters_.erase(own) : std::next(own);
        }
    } else if (const auto own = ownWaiters_.find(account); own != ownWaiters_.end()) {
        wakeOwn(own.value(), woken);
        if (own->empty())
            ownWaiters_.erase(own);
    }
    wakeQueues(woken);
    return woken;
}

void RelayBudget::wakeQueues(std::vector<std::function<void()>>& woken)
{
    const auto firstCome = [this, &woken](Waiters& waiters, bool light) {
        wakeWhile(
            waiters,
            [this, light](const Waiter& waiter, qint64 together) {
                if (total_ + together > totalBound(light))
                    return false;
                Admission& admission = admitted_[waiter.account];
                ++admission.turns;
                admission.until = Clock::now() + turnWait;
                if (waiter.taker != 0)
                    turnOf_.insert(waiter.taker, waiter.account);
                return true;
            },
            woken);
    };
    firstCome(markWaiters_, false);
    firstCome(lightWaiters_, true);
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
    turnOf_.clear();
}

RelayHold::RelayHold(RelayHold&& other) noexcept
    : budget_(std::move(other.budget_))
    , account_(std::move(other.account_))
    , bytes_(std::exchange(other.bytes_, 0))
    , taker_(std::exchange(other.taker_, 0))
    , waiting_(std::exchange(other.waiting_, false))
{
}

RelayHold& RelayHold::operator=(RelayHold&& other) noexcept
{
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        account_ = std::move(other.account_);
        bytes_ = std::exchange(other.bytes_, 0);
        taker_ = std::exchange(other.taker_, 0);
        waiting_ = std::exchange(other.waiting_, false);
    }
    return *this;
}

RelayBudget::Outcome RelayHold::take(qint64 bytes, std::function<void()> retry)
{
    if (taker_ == 0)
        taker_ = budget_->newTaker();
    const RelayBudget::Outcome outcome = budget_->take(account_, bytes, std::move(retry), bytes_, taker_);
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
