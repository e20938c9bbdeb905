#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <unordered_map>
#include <utility>

namespace ryn {

// The reliable messages of a pipe that wait for their acknowledgement: their packets, when each is
// due to go again and how often it went. Not thread-safe; its pipe calls it under its own lock and
// passes the time.
//
// A message is due again once its ack is late by the resend time beyond what the bytes then
// waiting take to cross the path at the pipe's pacing rate. Without that allowance a file piece of
// a quarter megabyte on a path of a few Mbit/s would be sent again whole, several times, while its
// first copy was still on the way.
class AckTable {
public:
    using Clock = std::chrono::steady_clock;

    struct Times {
        Clock::duration resendAfter = std::chrono::milliseconds(150);
        int maxResends = 6;
    };

    struct Due {
        // Whole messages to send again, by ID, each in packet order.
        QList<std::pair<quint32, QList<QByteArray>>> resend;
        // Messages that went maxResends + 1 times without an ack; they are dropped from the table.
        int givenUp = 0;
    };

    explicit AckTable(Times times) : times_(times) {}

    // `bytes`: the message's size, counted against the bytes in flight. `rate` in bit/s.
    void add(quint32 id, QList<QByteArray> packets, qsizetype bytes, Clock::time_point now, int rate);
    // False when the message was not waiting (a repeated or stray ack).
    bool acknowledge(quint32 id);
    Due due(Clock::time_point now, int rate);
    void clear();

    // The data packets of a waiting message, to answer a NACK; nothing when it is not waiting.
    const QList<QByteArray>* packets(quint32 id) const;
    // The message bytes that wait for an ack in all.
    qsizetype bytes() const { return bytes_; }
    int count() const { return int(entries_.size()); }

private:
    struct Entry {
        QList<QByteArray> packets;
        qsizetype bytes = 0;
        Clock::time_point dueAt;
        int tries = 0;
    };

    Clock::time_point dueFrom(Clock::time_point now, int rate) const;

    Times times_;
    std::unordered_map<quint32, Entry> entries_; // choAck
    qsizetype bytes_ = 0;
};

} // namespace ryn
