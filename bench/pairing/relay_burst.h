#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace ryn::bench {

// The relay filled and let go. Callers from nine addresses each call a host of their own four
// times and send into every pipe most of a large message and no more, as a load that means to hold
// the server's memory would, so that the relay holds what its bounds let it, all but the part kept
// for senders that hold little; then every pipe is closed at once. The server's resident memory
// before, at its fullest, and a while after; and the pace of a session that streams 64 KiB
// messages as fast as it can meanwhile, once the relay is full.
struct RelayBurst {
    double idleMegabytes = 0;
    double filledMegabytes = 0;
    double afterMegabytes = 0;
    std::optional<double> streamBytesPerSecond; // nothing when the stream did not go through

    // At the server on `serverHost`, the process `serverPid`; nothing when the pipes could not be
    // set up (why is printed).
    static std::optional<RelayBurst> run(const QString& serverHost, qint64 serverPid, std::chrono::seconds after);
};

} // namespace ryn::bench
