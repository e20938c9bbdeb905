#pragma once

#include "host/server/adaptation/bitrate_rules.h"

#include <QtGlobal>

#include <deque>
#include <optional>

namespace ryn {

// The queue on this machine: bytes written for the guest that the kernel has not taken yet. The
// kernel takes only a little beyond what is on the wire, so while such a queue stands the path is
// what holds the sending back, and what it carried meanwhile (the bytes the viewer acknowledged)
// is its rate, known at once, where the viewer's reports tell it only once their round trips have
// come back through the same queue. The bytes waiting, at that rate, are the queue's delay. Times
// are seconds on one clock; used on the server queue.
class LocalQueue {
public:
    // A queue stands when it was not empty (`BitrateRules::emptyQueueBytes`) at any reading over
    // this long: a key frame the path takes within it is not one.
    static constexpr double standingSeconds = 0.5;
    // What was carried is also told over this long, as the viewer's reports tell what arrived.
    static constexpr double carriedWindowSeconds = 3.0;

    struct Standing {
        double queueingMs = 0;
        qint64 deliveredBitsPerSecond = 0;
    };

    // One reading: the bytes waiting here and the running count of those the network carried.
    // What the queue stands at, while it stands.
    std::optional<Standing> note(double now, qint64 waitingBytes, qint64 carriedBytes);
    // The bit rate carried over the last `carriedWindowSeconds`, once readings span half a second:
    // no path delivers more than it carried.
    std::optional<qint64> carriedBitsPerSecond() const;
    // A new guest: nothing read before counts.
    void restart();

private:
    struct Reading {
        double at = 0;
        qint64 waiting = 0;
        qint64 carried = 0;
    };

    std::deque<Reading> readings_;
};

} // namespace ryn
