#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ryn::pairing_server {

// The bytes the relay holds across the whole server, and each one's share of them: what a pipe's
// side is reading, what it read and is on its way to the other side, what waits for a second side
// to join. Every byte is taken before it is read, against the sender's address (its /64 for IPv6)
// and against the ID of the host the session's call went to, and given back once it is written or
// dropped; so the total never passes its bound, one address or one host holds at most its share,
// and the last part of the total is kept for senders that hold little (a new session's handshake),
// whoever fills the rest. Callable from any thread.
class RelayBudget {
public:
    struct Limits {
        qint64 total = 0;
        qint64 perSource = 0;
        qint64 perTarget = 0;
    };

    // Whom the bytes count against: the sender's address key and the host ID of its session.
    struct Account {
        QByteArray source;
        QString target;
    };

    enum class Outcome { taken, sourceFull, targetFull, full };

    explicit RelayBudget(const Limits& limits);

    // Takes `bytes` (at most `largestTake`) for `account`. When that passes a bound, nothing is
    // taken and `retry` is called once, on the thread that gives bytes back, when enough has been
    // given back under that bound for a take of that size to fit.
    Outcome take(const Account& account, qint64 bytes, std::function<void()> retry);
    void give(const Account& account, qint64 bytes);

    qint64 held() const;
    qint64 largestTake() const { return largestTake_; }
    // The server stops: nobody waits for room any more, and nobody is told of it.
    void close();

private:
    using Waiters = std::vector<std::function<void()>>;

    // Waiters whose bound has room again, taken out of their lists.
    Waiters wakeable(const Account& account);

    const Limits limits_;
    const qint64 reserve_;     // the last part of the total, for senders that hold little
    const qint64 light_;       // what such a sender, and its target, hold at most
    const qint64 largestTake_;

    mutable QMutex lock_;
    qint64 total_ = 0;
    QHash<QByteArray, qint64> bySource_;
    QHash<QString, qint64> byTarget_;
    QHash<QByteArray, Waiters> sourceWaiters_;
    QHash<QString, Waiters> targetWaiters_;
    Waiters totalWaiters_;
    bool closed_ = false;
};

// Bytes taken from the budget for one account, given back when this goes: a message on its way
// carries one, so that it counts until its last copy is written or dropped. It keeps the budget,
// which outlives the last message that counts in it.
class RelayHold {
public:
    RelayHold() = default;
    RelayHold(std::shared_ptr<RelayBudget> budget, RelayBudget::Account account)
        : budget_(std::move(budget)), account_(std::move(account))
    {
    }
    ~RelayHold() { giveBack(bytes_); }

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
    // What this holds moves to a new hold of the same account; this holds nothing after.
    RelayHold split();

private:
    std::shared_ptr<RelayBudget> budget_;
    RelayBudget::Account account_;
    qint64 bytes_ = 0;
};

using RelayHoldPtr = std::shared_ptr<const RelayHold>;

} // namespace ryn::pairing_server
