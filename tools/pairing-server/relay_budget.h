#pragma once

#include <QByteArray>
#include <QHash>
#include <QHashFunctions>
#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ryn::pairing_server {

// The bytes the relay holds across the whole server, and each one's share of them: what a pipe's
// side is reading, what it read and is on its way to the other side, what waits for a second side
// to join. Every byte is taken before it is read, against whoever sends it: a host's own side of
// its calls' pipes against the host's ID, every other side against its address (its /64 for
// IPv6), and given back once it is written or dropped. So the total never passes its bound, one
// address or one host holds at most its share, what callers send never counts against the host
// they call (its challenges, replies and pictures, and another caller's start, are not held back
// by them), and the last part of the total is kept for senders that hold little (a new session's
// handshake), whoever fills the rest.
//
// Past half of the rest the relay is pressed, and a sender grows only within its part of it: the
// rest shared out among those that hold something, or two largest takes if that is more; a sender
// with nothing on its way but the message it reads may still finish that within its share.
// Senders whose readers are slow fill the relay and keep what they took for long; this keeps them
// from filling it all, so a session whose reader keeps up has its part to stream in whoever holds
// the remainder. Those refused are told as soon as what was given back fits their take under the bound
// that refused them; those waiting for the total first come first, and nobody passes them
// meanwhile. A taker that goes leaves its place, and the turn it was given, to the next.
// Callable from any thread.
class RelayBudget {
public:
    struct Limits {
        qint64 total = 0;
        qint64 perAddress = 0;
        qint64 perHost = 0;
    };

    // Whom the bytes count against: an address key, or a host's ID.
    struct Account {
        enum class Kind { address, host };
        Kind kind = Kind::address;
        QByteArray key;

        static Account address(const QByteArray& key) { return {Kind::address, key}; }
        static Account host(const QString& id) { return {Kind::host, id.toLatin1()}; }
        bool operator==(const Account& other) const = default;
    };

    // `partFull`: the relay is pressed and the sender holds its part; `full`: the relay's total,
    // or its last part for those that hold little, is held.
    enum class Outcome { taken, addressFull, hostFull, partFull, full };
    // Who waits for room, so that one that goes can leave its place: 0 for a taker that never does.
    using Taker = quint64;

    explicit RelayBudget(const Limits& limits);

    // Takes `bytes` (at most `largestTake`) for `account`. When that passes a bound, nothing is
    // taken and `retry` is called once, on the thread that gives bytes back (or takes, when others
    // let in before left their room), when enough has been given back under that bound for a take
    // of that size to fit.
    // `holding`: what the taker holds already for the message it reads. A sender with nothing else
    // on its way finishes its message within its share, whatever its part: only what waits for
    // its readers counts against the part.
    Outcome take(const Account& account, qint64 bytes, std::function<void()> retry, qint64 holding = 0,
                 Taker taker = 0);
    void give(const Account& account, qint64 bytes);
    Taker newTaker() { return ++takers_; }
    // `taker` has gone: its wait is forgotten, and a turn it was given and did not take goes to the next.
    void withdraw(Taker taker);
    // Whether `account` holds more than its part of the relay, which is pressed: room that the
    // relay may take back, a message left unfinished the longest first, for those that wait for
    // its total.
    bool beyondPart(const Account& account) const;

    // Lets in those queued for the total behind turns that were never taken (their connections
    // went), once those have lapsed, should nobody take or give meanwhile: called now and then.
    void wakeLapsed();

    qint64 held() const;
    qint64 largestTake() const { return largestTake_; }
    // The server stops: nobody waits for room any more, and nobody is told of it.
    void close();

private:
    struct Waiter {
        Account account;
        qint64 bytes = 0;
        qint64 holding = 0;
        std::function<void()> retry;
        Taker taker = 0;
    };
    using Waiters = std::deque<Waiter>;
    using Clock = std::chrono::steady_clock;

    qint64 shareOf(const Account& account) const;
    // What `account` may hold once the total is `total`: its share, and while the relay is pressed
    // no more than its part.
    qint64 boundOf(const Account& account, qint64 total) const;
    // Each bound in one place, for a take and for waking those it refused. A take of the waiter's
    // with `ahead` taken before it by the same account: which of its account's own bounds refuses
    // it, if any. A sender that holds little passes them all.
    std::optional<Outcome> ownRefusal(const Waiter& waiter, qint64 ahead) const;
    bool isLight(qint64 held) const;
    // The total that a take, light or not, may bring the relay's up to.
    qint64 totalBound(bool light) const;
    Outcome takeHeld(Waiter wanted);
    // Whether `wanted` was let in from a queue for the total, and takes its turn now.
    bool admit(const Waiter& wanted);
    // Whether some let in have yet to take their turns.
    bool awaitsTurns();
    // Waiters, first come first, while their takes together fit, taken out of the list.
    template <typename Fits>
    static void wakeWhile(Waiters& waiters, const Fits& fits, std::vector<std::function<void()>>& woken);
    void wakeOwn(Waiters& waiters, std::vector<std::function<void()>>& woken) const;
    // Waiters with room now that `account` gave back and the total fell from `totalBefore`.
    std::vector<std::function<void()>> wakeable(const Account& account, qint64 totalBefore);
    // Those waiting for the total whose takes fit now, first come first; each is let in.
    void wakeQueues(std::vector<std::function<void()>>& woken);

    const Limits limits_;
    const qint64 reserve_;     // the last part of the total, for senders that hold little
    const qint64 light_;       // what such a sender holds at most
    const qint64 largestTake_;
    const qint64 mark_;        // the total less its reserve
    const qint64 pressed_;     // past this the relay is pressed

    mutable QMutex lock_;
    qint64 total_ = 0;
    QHash<Account, qint64> held_;
    // Refused by their own bound: their share, or their part.
    QHash<Account, Waiters> ownWaiters_;
    // Refused at the mark, and, holding little, at the whole total.
    Waiters markWaiters_;
    Waiters lightWaiters_;
    // Accounts let in from those queues that have not taken their turns yet: while anyone waits
    // there or has a turn to take, nobody else passes them.
    struct Admission {
        int turns = 0;
        Clock::time_point until;
    };
    QHash<Account, Admission> admitted_;
    // The takers among them, with the account whose turn each has.
    QHash<Taker, Account> turnOf_;
    std::atomic<Taker> takers_ = 0;
    bool closed_ = false;
};

inline size_t qHash(const RelayBudget::Account& account, size_t seed = 0)
{
    return qHashMulti(seed, int(account.kind), account.key);
}

// Bytes taken from the budget for one account, given back when this goes: a message on its way
// carries one, so that it counts until its last copy is written or dropped. It keeps the budget,
// which outlives the last message that counts in it. One that waits for room leaves its place when
// it goes.
class RelayHold {
public:
    RelayHold() = default;
    RelayHold(std::shared_ptr<RelayBudget> budget, RelayBudget::Account account)
        : budget_(std::move(budget)), account_(std::move(account))
    {
    }
    ~RelayHold() { release(); }

    RelayHold(RelayHold&& other) noexcept;
    RelayHold& operator=(RelayHold&& other) noexcept;
    RelayHold(const RelayHold&) = delete;
    RelayHold& operator=(const RelayHold&) = delete;

    bool isCharged() const { return budget_ != nullptr; }
    const RelayBudget::Account& account() const { return account_; }
    qint64 bytes() const { return bytes_; }
    qint64 largestTake() const { return budget_->largestTake(); }

    RelayBudget::Outcome take(qint64 bytes, std::function<void()> retry);
    void giveBack(qint64 bytes);
    // Gives everything back and leaves its place among those waiting, if it has one.
    void release();
    // What this holds moves to a new hold of the same account; this holds nothing after.
    RelayHold split();

private:
    std::shared_ptr<RelayBudget> budget_;
    RelayBudget::Account account_;
    qint64 bytes_ = 0;
    RelayBudget::Taker taker_ = 0;
    bool waiting_ = false; // refused, and not yet taken since
};

using RelayHoldPtr = std::shared_ptr<const RelayHold>;

} // namespace ryn::pairing_server
