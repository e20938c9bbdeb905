#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <deque>
#include <optional>
#include <unordered_set>

namespace ryn {

// Hands a pipe's completed messages on in the order in which they were sent, so that a byte stream
// cut into messages comes out whole and in order. A message that completes early is held until
// every earlier one has been handed on or passed over.
//
// Which missing messages may be passed over, and when:
// - one that asks for acks, never: its sender resends it until it arrives, or gives up and closes
//   the pipe;
// - an unacknowledged one that began to arrive, once none of its packets has come for the gap wait:
//   its pacing is over and NACK repair has had its turn;
// - one of which nothing arrived, the gap wait after the first packet of a later paced message:
//   the sender's pacer sends in order, so by then it went out and was lost, or was dropped from the
//   pacing queue. A gap behind unpaced messages only may be a paced message still waiting in the
//   sender's queue, or a reliable one whose copies were all lost; it is waited for `longWait`.
//   Meanwhile the pipe asks the sender for its first fragment (a NACK for index 0), which tells
//   its kind.
// Each missing message has its own timer, started by what it saw, so that a lost video frame holds
// the frames behind it only briefly and several lost in a row are passed over together.
//
// Only messages up to `window` places ahead of the next one are taken, which bounds the state a
// garbled or forged number can create. Not thread-safe; its pipe calls it under its own lock.
class MessageOrder {
public:
    using Clock = std::chrono::steady_clock;

    struct Times {
        Clock::duration gapWait = std::chrono::milliseconds(300);
        Clock::duration longWait = std::chrono::seconds(2);
        Clock::duration probeEvery = std::chrono::milliseconds(40);
    };

    static constexpr qint64 window = 4096;
    // Completed messages held behind a missing one; past this the missing one is given up at once.
    static constexpr qsizetype maxHeldBytes = 32 * 1024 * 1024;
    static constexpr qsizetype maxProbes = 16;
    // Passed-over numbers remembered, to recognise an acknowledged message that comes too late.
    static constexpr std::size_t maxPassed = 4096;

    enum class Arrival {
        accepted,
        // Beyond the window, or a number data messages never use: the packet is to be ignored.
        outsideWindow,
        // A packet of an acknowledged message that was passed over: the stream has a hole.
        lateReliable,
    };

    struct Release {
        // Messages now in order, to be handed on in this order.
        QList<QByteArray> messages;
        // Unacknowledged messages that completed after they had been passed over.
        int lost = 0;
        // An acknowledged message that was or must be passed over: the pipe cannot go on.
        std::optional<quint32> brokenReliable;
    };

    // `first`: the number of the first message the sender sends.
    explicit MessageOrder(Times times, quint32 first = 1) : times_(times), next_(first) {}

    // A data or parity packet of message `id` arrived. `reliable`: it asks for an ack; `paced`: it
    // belongs to an unacknowledged message of several packets, which the sender paces.
    Arrival arrived(quint32 id, bool reliable, bool paced, Clock::time_point now);
    void completed(quint32 id, QByteArray message, bool reliable, Release& out);
    // Passes over the missing messages at the front whose wait, stretched by `extraWait`, ran out.
    void expire(Clock::time_point now, Clock::duration extraWait, Release& out);
    // Missing messages of unknown kind whose sender should be asked again for their first fragment.
    QList<quint32> probesDue(Clock::time_point now);

    quint32 next() const { return next_; }
    qsizetype heldBytes() const { return heldBytes_; }

private:
    enum class Kind { unknown, unreliable, reliable };

    struct Slot {
        // When the message was first known to exist.
        Clock::time_point firstSeen;
        Clock::time_point lastProbe;
        // Its own newest packet (meaningless while the kind is unknown).
        Clock::time_point lastPacket;
        // The first packet of a later paced message.
        std::optional<Clock::time_point> pacedAfter;
        Kind kind = Kind::unknown;
        std::optional<QByteArray> message;
    };

    Slot& slotAt(qint64 offset, Clock::time_point now);
    void markPacedBefore(qint64 offset, Clock::time_point now);
    void advance(std::optional<Clock::time_point> now, Clock::duration extraWait, Release& out);
    bool mayPassOver(const Slot& front, std::optional<Clock::time_point> now, Clock::duration extraWait) const;
    void passOver();
    void popFront();

    Times times_;
    quint32 next_;
    // slots_[i] is message next_ + i, up to the furthest one heard of.
    std::deque<Slot> slots_;
    // The leading slots whose pacedAfter is set: always a prefix, since a paced packet sets it for
    // every slot before its own.
    std::size_t pacedPrefix_ = 0;
    qsizetype heldBytes_ = 0;
    std::unordered_set<quint32> passed_;
    std::deque<quint32> passedOrder_;
};

} // namespace ryn
