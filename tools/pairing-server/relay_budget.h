#pragma once

#include "tools/pairing-server/relay_shares.h"

#include <QHash>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace ryn::pairing_server {

// The bytes the relay holds across the whole server, shared out by network (RelayShares): what a
// pipe's side is reading, what it read and is on its way to the other side, what waits for a
// second side to join. Every byte is taken before it is read and given back once it is written or
// dropped, so the total never passes its bound and no network holds more than its share, however
// many IDs or connections it has.
//
// A take that would pass a bound takes nothing, and its taker waits where that bound is: with the
// network whose share or part is full, or in the queue for the total. Those waiting are told, first
// come first, as soon as what was given back fits their takes under that bound; the room they are
// told of is theirs until they take it, go, or let it lapse, and nobody passes those waiting for
// the total meanwhile. A taker that goes, waiting or told, leaves its place and that room to the
// next, whichever way it goes. Callable from any thread.
class RelayBudget {
public:
    using Network = RelayShares::Network;
    using Limits = RelayShares::Limits;
    using Take = RelayShares::Take;

    // `partFull`: the relay is pressed and the sender's network holds its part; `readerFull`: what
    // waits for the reader's network holds its share or part; `full`: the relay's total, or its
    // last part for networks that hold little, is held.
    enum class Outcome { taken, shareFull, partFull, readerFull, full };
    // Who waits for room: 0 for one that is only told whether it may take, and never waits.
    using Taker = quint64;

    explicit RelayBudget(const Limits& limits);

    // Takes `take.bytes` (at most `largestTake`). When that passes a bound, nothing is taken and,
    // unless `taker` is 0, `retry` is called once, on the thread that gives bytes back (or takes, or
    // goes), when room for a take of that size has come back under that bound.
    Outcome take(const Take& take, Taker taker, std::function<void()> retry);
    // A message read whole waits for a reader of `reader`: what it holds counts against that too.
    void waitFor(const Network& reader, qint64 bytes);
    // `bytes` go: taken by a side of `network`, and waiting for `reader` when one is given.
    void give(const Network& network, qint64 bytes, const std::optional<Network>& reader = std::nullopt);
    Taker newTaker() { return ++takers_; }
    // `taker` has gone: its place among those waiting, and room it was told of and did not take,
    // go to the next.
    void withdraw(Taker taker);
    // RelayShares::beyondShare: room the relay may take back for those that wait for its total.
    bool beyondShare(const Network& network) const;

    // Hands room told of and never taken (its taker gone without a word, or kept from reading) to
    // the next once it has lapsed, should nobody take or give meanwhile: called now and then.
    void wakeLapsed();

    qint64 held() const;
    qint64 largestTake() const;
    // The server stops: nobody waits for room any more, and nobody is told of it.
    void close();

private:
    using Clock = std::chrono::steady_clock;
    using Woken = std::vector<std::function<void()>>;

    struct Waiter {
        Take take;
        Taker taker = 0;
        std::function<void()> retry;
    };
    using Waiters = std::deque<Waiter>;
    // Where a taker waits, and where the room it is told of is kept: with a network, or (none) in
    // the queues for the total.
    using Place = std::optional<Network>;
    struct Turn {
        Place place;
        qint64 bytes = 0;
        Clock::time_point until;
    };

    Outcome takeHeld(const Take& take, Taker taker, std::function<void()> retry, Woken& woken);
    // Where a take refused by `bound` waits.
    static Place placeOf(const Take& take, RelayShares::Bound bound);
    // The queue at `place` that `take` joins; the one of those that hold little, or not, for the
    // total.
    Waiters& queueFor(const Take& take, const Place& place);
    Waiters* waitersAt(const Place& place, bool light);
    // The turn `taker` was told of, out of the promised room; none when it has none.
    std::optional<Turn> takeTurn(Taker taker);
    void promise(const Waiter& waiter, const Place& place);
    // Tells those waiting at `place`, first come first, while their takes fit; one that a bound
    // elsewhere refuses now goes to wait there.
    void wake(const Place& place, Woken& woken);
    void wakeQueue(const Place& place, bool light, Woken& woken);
    void wakeEveryNetwork(Woken& woken);
    // Room told of and lapsed goes to the next where it was kept.
    void lapse(Woken& woken);
    // Whether some let in from the queues for the total have yet to take their turns.
    bool awaitsTurns() const;

    mutable QMutex lock_;
    RelayShares shares_;
    QHash<Network, Waiters> networkWaiters_;
    // Refused by the total: those that hold much, and those that hold little, for whom its last
    // part is kept.
    Waiters totalWaiters_;
    Waiters lightWaiters_;
    QHash<Taker, Turn> turns_;
    RelayShares::Promised promised_;
    std::atomic<Taker> takers_ = 0;
    bool closed_ = false;
};

} // namespace ryn::pairing_server
