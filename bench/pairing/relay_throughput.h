#pragma once

#include "bench/pairing/bench_websocket.h"
#include "bench/pairing/load_loop.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace ryn::bench {

// The two ends of one path, each living on its loop.
struct RelayEnds {
    std::unique_ptr<BenchWebSocket::Socket> sender;
    std::unique_ptr<BenchWebSocket::Socket> receiver;
};

// The pairing server's relayed pipe against a direct loopback WebSocket, 64 KiB binary messages
// from one end to the other, both measured with the same load: a Beast WebSocket that writes back
// to back on a thread of its own and one that reads on another, so that the ends are not what
// limits either path (the relay's ends are joined as the host and the viewer join a call's
// session). Each round runs each path in turn for a second and each path's best round counts, so
// that a shared machine's other work, which only ever slows a round, weighs on neither.
//
// Beside the pace, the busy share of a core of every thread that took part (the ends and the
// server's threads) in each path's best round: the busiest is what limits that path.
struct RelayThroughput {
    struct Busy {
        QString thread;
        double share = 0; // of one core
    };
    struct Path {
        double bytesPerSecond = 0;
        QList<Busy> busiest; // most busy first
    };

    Path direct;
    Path relayed;

    // Registers a host at the server on `serverHost` (the process `serverPid`) and calls it;
    // nothing when the pipe could not be set up (why is printed).
    static std::optional<RelayThroughput> measure(const QString& serverHost, qint64 serverPid, int rounds);

    // A relayed session of the measure's own kind that keeps sending while other load holds the
    // server: set up on the caller's thread, run from any.
    class Stream {
    public:
        // Nothing when the pipe could not be set up (why is printed).
        static std::unique_ptr<Stream> open(const QString& serverHost);
        ~Stream();

        // What it delivered over `time`, rounds of the measure back to back, in bytes per second;
        // nothing when a round did not finish.
        std::optional<double> pace(std::chrono::seconds time, qint64 serverPid);

    private:
        Stream() = default;

        LoadLoop sending_;
        LoadLoop receiving_;
        RelayEnds ends_;
    };
};

} // namespace ryn::bench
