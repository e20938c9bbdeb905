#pragma once

#include "platform/codec/encoder_rate.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <deque>

namespace ryn {

// Spreads a pipe's larger messages over time at a target bit rate: a token bucket whose budget may
// run into debt, in front of a queue that sends in order. Unacknowledged messages (video) may be
// dropped: of them the queue keeps the newest three, rather than let delay build up; it also keeps
// the data packets of the last four, so that a receiver's NACK can be answered. Acknowledged
// messages are never dropped; their sender holds them for repair and bounds how many wait. Not
// thread-safe: its pipe calls it under its own lock and passes the time.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    // Between pumps no more credit builds up than two pump periods pay for at the rate, so that a
    // late pump sends no longer a burst than that, yet a pump on time sends all its period pays
    // for; at low rates two full fragments' worth. An idle pipe keeps one fragment's worth.
    static constexpr double minBudgetCap = 2400.0;
    static constexpr int periodsOfCredit = 2;
    static constexpr double idleBudget = 1200.0;
    // The pacer sends this much faster than its target, so that a burst drains.
    static constexpr double headroom = 1.25;
    // After a stall no more than this much refill is counted.
    static constexpr Clock::duration maxRefill = std::chrono::milliseconds(250);
    static constexpr std::size_t maxWaiting = 3;
    static constexpr std::size_t maxKept = 4;

    // `overhead`: bytes every datagram carries ahead of its packet (the pipe's prefix);
    // `pumpEvery`: the period of the timer that pumps.
    Pacer(Clock::time_point now, qsizetype overhead, Clock::duration pumpEvery);

    // Queues an unacknowledged message's data packets with its parity packets behind them. The data
    // packets are kept for NACKs among the last four such messages, whatever becomes of the queued
    // ones.
    void enqueue(quint32 id, QList<QByteArray> packets, const QList<QByteArray>& parity);
    // Queues an acknowledged message, which is never dropped.
    void enqueueKept(quint32 id, QList<QByteArray> packets);

    // Refills the budget for the time since the previous pump and takes off the packets it pays
    // for, oldest message first. The packet that takes the budget below zero still goes.
    QList<QByteArray> pump(Clock::time_point now);

    // The kept data packets of a message that has begun to go out; nothing for a message never
    // sent at all (pushed out of the queue before its turn), so that asking for it cannot push
    // past the pacer what the pacer had dropped.
    const QList<QByteArray>* keptPackets(quint32 id) const;

    int rate() const { return rate_; }
    void setRate(int bitsPerSecond) { rate_ = bitsPerSecond; }
    double budget() const { return budget_; }
    // The most credit that builds up at the current rate.
    double budgetCap() const;
    QList<quint32> waitingIDs() const;
    QList<quint32> keptIDs() const;

private:
    struct Waiting {
        quint32 id = 0;
        QList<QByteArray> packets;
        qsizetype sent = 0;
        bool droppable = true;
    };
    struct Kept {
        quint32 id = 0;
        QList<QByteArray> packets;
        bool begun = false;
    };

    void markBegun(quint32 id);
    void dropOldestBeyondLimit();

    double bytesPerSecond() const;

    const qsizetype overhead_;
    const Clock::duration pumpEvery_;
    std::deque<Waiting> waiting_;
    std::deque<Kept> kept_; // oldest first
    double budget_ = 0.0;
    Clock::time_point lastPump_;
    int rate_ = int(EncoderRate::defaultBitsPerSecond);
};

} // namespace ryn
