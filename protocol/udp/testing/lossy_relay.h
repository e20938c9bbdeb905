#pragma once

#include "base/file_descriptor.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace ryn::test {

// A bad network between two local UDP sockets, for tests and benchmarks: it stands between A at
// 127.0.0.1:portA and B at 127.0.0.1:portB on two sockets of its own (bound to 127.0.0.1 only),
// and forwards each way with seeded drops, duplicates, reordering and delay. A talks to
// addressForA() as its peer, B to addressForB(). It sends to nothing but those two ports.
class LossyRelay {
public:
    using Clock = std::chrono::steady_clock;

    enum class Direction { aToB, bToA };

    struct Impairment {
        double drop = 0.0;
        double duplicate = 0.0;
        // A reordered datagram is held back by reorderDelay on top of its delay, so later ones
        // overtake it.
        double reorder = 0.0;
        Clock::duration delay{};
        // Each datagram waits delay plus a uniform share of jitter.
        Clock::duration jitter{};
        Clock::duration reorderDelay = std::chrono::milliseconds(8);
        // Drops, before any random choice, each datagram for which it answers true.
        std::function<bool(QByteArrayView)> dropIf;
    };

    struct Counts {
        qint64 received = 0;
        qint64 forwarded = 0;
        qint64 forwardedBytes = 0;
        qint64 dropped = 0;
    };

    // Nothing runs when the relay's sockets cannot be made; isValid() says so.
    LossyRelay(quint16 portA, quint16 portB, quint32 seed);
    ~LossyRelay();

    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    bool isValid() const { return valid_; }
    sockaddr_storage addressForA() const;
    sockaddr_storage addressForB() const;

    void setImpairment(Direction direction, Impairment impairment);
    // Called on the relay's thread with every datagram as it comes in, before any impairment; it
    // must not call back into the relay.
    void setTap(std::function<void(Direction, QByteArrayView)> tap);
    Counts counts(Direction direction) const;

private:
    struct Side;
    struct Pending;

    void run();
    void takeFrom(Side& from, Side& to, Direction direction);
    void schedule(Side& from, Side& to, const QByteArray& datagram, Direction direction);
    void sendDue();

    bool valid_ = false;
    FileDescriptor wakeFd_;
    std::unique_ptr<Side> a_;
    std::unique_ptr<Side> b_;

    mutable std::mutex lock_;
    std::function<void(Direction, QByteArrayView)> tap_;
    std::vector<Pending> pending_; // a heap ordered by due time
    quint64 sequence_ = 0;

    std::thread thread_;
};

} // namespace ryn::test
