#include "tools/pairing-server/relay_budget.h"

#include <utility>

namespace ryn::pairing_server {

namespace {

// How long room told of is kept for its taker: its connection is told on its own thread, and one
// kept from reading meanwhile (its pipe's other side behind) does not take it at once.
constexpr auto turnWait = std::chrono::seconds(5);

RelayBudget::Outcome outcomeOf(RelayShares::Bound bound)
{
    switch (bound) {
    case RelayShares::Bound::share:
        return RelayBudget::Outcome::shareFull;
    case RelayShares::Bound::part:
        return RelayBudget::Outcome::partFull;
    case RelayShares::Bound::reader:
        return RelayBudget::Outcome::readerFull;
    case RelayShares::Bound::total:
        break;
    }
    return RelayBudget::Outcome::full;
}

} // namespace

RelayBudget::RelayBudget(const Limits& limits) : shares_(limits) {}

RelayBudget::Outcome RelayBudget::take(const Take& take, Taker taker, std::function<void()> retry)
{
    Woken woken;
    Outcome outcome = Outcome::taken;
    {
        QMutexLocker hold(&lock_);
        lapse(woken);
        outcome = takeHeld(take, taker, std::move(retry), woken);
    }
    for (const auto& wake : woken)
        wake();
    return outcome;
}

RelayBudget::Outcome RelayBudget::takeHeld(const Take& take, Taker taker, std::function<void()> retry, Woken& woken)
{
    const std::optional<Turn> turn = takeTurn(taker);
    std::optional<RelayShares::Bound> bound = shares_.refusal(take, promised_);
    // Nobody passes those waiting for the total, nor those let in from there before they take
    // their turns: a sender that reads on would otherwise take the room given back before they
    // are back, again and again.
    const bool letIn = turn && !turn->place;
    if (!bound && !letIn) {
        const Waiters* queue = waitersAt(std::nullopt, shares_.isLight(take, promised_));
        if (!queue->empty() || awaitsTurns())
            bound = RelayShares::Bound::total;
    }
    if (!bound) {
        shares_.add(take);
    } else if (taker != 0 && !closed_) {
        const Place place = placeOf(take, *bound);
        Waiters& waiters = queueFor(take, place);
        Waiter waiter{take, taker, std::move(retry)};
        // One told of room that finds none there again keeps its place.
        if (turn && turn->place == place)
            waiters.push_front(std::move(waiter));
        else
            waiters.push_back(std::move(waiter));
    }
    // What it was told of and did not take, all of it or what it took less, goes to the next.
    if (turn)
        wake(turn->place, woken);
    return bound ? outcomeOf(*bound) : Outcome::taken;
}

RelayBudget::Place RelayBudget::placeOf(const Take& take, RelayShares::Bound bound)
{
    switch (bound) {
    case RelayShares::Bound::share:
    case RelayShares::Bound::part:
        return take.network;
    case RelayShares::Bound::reader:
        return take.reader;
    case RelayShares::Bound::total:
        break;
    }
    return std::nullopt;
}

RelayBudget::Waiters& RelayBudget::queueFor(const Take& take, const Place& place)
{
    if (place)
        return networkWaiters_[*place];
    return shares_.isLight(take, promised_) ? lightWaiters_ : totalWaiters_;
}

RelayBudget::Waiters* RelayBudget::waitersAt(const Place& place, bool light)
{
    if (!place)
        return light ? &lightWaiters_ : &totalWaiters_;
    const auto waiters = networkWaiters_.find(*place);
    return waiters == networkWaiters_.end() ? nullptr : &waiters.value();
}

std::optional<RelayBudget::Turn> RelayBudget::takeTurn(Taker taker)
{
    const auto found = turns_.constFind(taker);
    if (taker == 0 || found == turns_.cend())
        return std::nullopt;
    const Turn turn = found.value();
    turns_.erase(found);
    if (turn.place) {
        const auto promised = promised_.byNetwork.find(*turn.place);
        if ((promised.value() -= turn.bytes) <= 0)
            promised_.byNetwork.erase(promised);
    } else {
        promised_.total -= turn.bytes;
    }
    return turn;
}

void RelayBudget::promise(const Waiter& waiter, const Place& place)
{
    turns_.insert(waiter.taker, Turn{place, waiter.take.bytes, Clock::now() + turnWait});
    if (place)
        promised_.byNetwork[*place] += waiter.take.bytes;
    else
        promised_.total += waiter.take.bytes;
}

void RelayBudget::wake(const Place& place, Woken& woken)
{
    wakeQueue(place, false, woken);
    if (!place)
        wakeQueue(place, true, woken);
    if (const Waiters* waiters = waitersAt(place, false); place && waiters && waiters->empty())
        networkWaiters_.remove(*place);
}

void RelayBudget::wakeQueue(const Place& place, bool light, Woken& woken)
{
    // Found again each time: one moved to wait with a network may have grown the table.
    for (Waiters* waiters = waitersAt(place, light); waiters && !waiters->empty(); waiters = waitersAt(place, light)) {
        const std::optional<RelayShares::Bound> bound = shares_.refusal(waiters->front().take, promised_);
        const Place there = bound ? placeOf(waiters->front().take, *bound) : place;
        if (bound && there == place)
            return;
        Waiter waiter = std::move(waiters->front());
        waiters->pop_front();
        if (bound) {
            queueFor(waiter.take, there).push_back(std::move(waiter));
            continue;
        }
        promise(waiter, place);
        woken.push_back(std::move(waiter.retry));
    }
}

void RelayBudget::wakeEveryNetwork(Woken& woken)
{
    for (const Network& network : networkWaiters_.keys())
        wake(network, woken);
}

void RelayBudget::lapse(Woken& woken)
{
    const auto now = Clock::now();
    QList<Taker> lapsed;
    for (auto turn = turns_.cbegin(); turn != turns_.cend(); ++turn) {
        if (turn->until < now)
            lapsed << turn.key();
    }
    for (const Taker taker : lapsed)
        wake(takeTurn(taker)->place, woken);
}

// Room promised to the total's queues is what their turns hold.
bool RelayBudget::awaitsTurns() const { return promised_.total > 0; }

void RelayBudget::waitFor(const Network& reader, qint64 bytes)
{
    QMutexLocker hold(&lock_);
    shares_.addWaiting(reader, bytes);
}

void RelayBudget::give(const Network& network, qint64 bytes, const std::optional<Network>& reader)
{
    if (bytes <= 0)
        return;
    Woken woken;
    {
        QMutexLocker hold(&lock_);
        lapse(woken);
        if (shares_.remove(network, bytes, reader) == RelayShares::Freed::everyNetwork) {
            wakeEveryNetwork(woken);
        } else {
            wake(network, woken);
            if (reader)
                wake(*reader, woken);
        }
        wake(std::nullopt, woken);
    }
    for (const auto& retry : woken)
        retry();
}

void RelayBudget::withdraw(Taker taker)
{
    Woken woken;
    {
        QMutexLocker hold(&lock_);
        lapse(woken);
        const auto theTaker = [taker](const Waiter& waiter) { return waiter.taker == taker; };
        // Whoever waited behind it may go now.
        QList<Network> networks;
        for (auto waiters = networkWaiters_.begin(); waiters != networkWaiters_.end(); ++waiters) {
            if (std::erase_if(waiters.value(), theTaker) > 0)
                networks << waiters.key();
        }
        const bool total = std::erase_if(totalWaiters_, theTaker) + std::erase_if(lightWaiters_, theTaker) > 0;
        for (const Network& network : networks)
            wake(network, woken);
        if (total)
            wake(std::nullopt, woken);
        // And so may whoever waits for the room it was told of.
        if (const auto turn = takeTurn(taker))
            wake(turn->place, woken);
    }
    for (const auto& wake : woken)
        wake();
}

bool RelayBudget::beyondShare(const Network& network) const
{
    QMutexLocker hold(&lock_);
    return shares_.beyondShare(network);
}

void RelayBudget::wakeLapsed()
{
    Woken woken;
    {
        QMutexLocker hold(&lock_);
        lapse(woken);
    }
    for (const auto& wake : woken)
        wake();
}

qint64 RelayBudget::held() const
{
    QMutexLocker hold(&lock_);
    return shares_.total();
}

qint64 RelayBudget::largestTake() const
{
    return shares_.largestTake();
}

void RelayBudget::close()
{
    QMutexLocker hold(&lock_);
    closed_ = true;
    networkWaiters_.clear();
    totalWaiters_.clear();
    lightWaiters_.clear();
    turns_.clear();
    promised_ = {};
}

} // namespace ryn::pairing_server
