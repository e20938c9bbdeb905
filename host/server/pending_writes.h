#pragma once

#include <QMutex>

#include <algorithm>

namespace ryn {

// The bytes and messages written to the guest and not yet handed to the network, and the bytes
// handed so far. Every write is charged when it is queued and refunded when its send completes. A
// refund is taken only from the figures it was charged to: after a reset (a session ended, the
// server stopped) completions of earlier writes change nothing, so they can neither lower a new
// session's figures nor drive them below zero.
class PendingWrites {
public:
    struct Charge {
        qint64 bytes = 0;
        qint64 count = 0;
        quint64 round = 0;
    };
    struct Figures {
        qint64 bytes = 0;
        qint64 count = 0;
        // Every byte refunded since the reset: handed to the network.
        qint64 handed = 0;
    };

    Charge charge(qint64 bytes, qint64 count)
    {
        QMutexLocker lock(&lock_);
        figures_.bytes += bytes;
        figures_.count += count;
        return Charge{bytes, count, round_};
    }

    void refund(const Charge& charge)
    {
        QMutexLocker lock(&lock_);
        if (charge.round != round_)
            return;
        figures_.bytes = std::max<qint64>(0, figures_.bytes - charge.bytes);
        figures_.handed += charge.bytes;
        figures_.count = std::max<qint64>(0, figures_.count - charge.count);
    }

    void reset()
    {
        QMutexLocker lock(&lock_);
        figures_ = {};
        ++round_;
    }

    Figures figures() const
    {
        QMutexLocker lock(&lock_);
        return figures_;
    }

private:
    mutable QMutex lock_;
    Figures figures_;
    quint64 round_ = 0;
};

} // namespace ryn
