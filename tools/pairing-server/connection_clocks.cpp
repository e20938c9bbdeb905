/*
 * Keeps each time as a steady_clock tick count in an atomic, so that the server's thread can read
 * what the connection's thread writes. A stored 0 marks the two since-clocks as not running.
 */
#include "tools/pairing-server/connection_clocks.h"

namespace ryn::pairing_server {

ConnectionClocks::ConnectionClocks()
    : lastHeard_(Clock::now().time_since_epoch().count())
    , lastRead_(lastHeard_.load())
    , lastTaken_(lastHeard_.load())
{
}

void ConnectionClocks::sentAgo(std::chrono::milliseconds ago)
{
    const Clock::rep sent = (Clock::now() - ago).time_since_epoch().count();
    // The time only moves forward. Given ago = 200 ms at now T, lastTaken becomes T − 200 ms only
    // when that is later than its current value.
    if (sent > lastTaken_.load())
        lastTaken_.store(sent);
}

void ConnectionClocks::waiting(bool inHand)
{
    // Leaving hand clears the clock. A wait while one is already running keeps the first stamp,
    // because only a 0 is overwritten.
    if (!inHand)
        waitingSince_.store(0);
    else if (waitingSince_.load() == 0)
        stamp(waitingSince_);
}

void ConnectionClocks::ended()
{
    waitingSince_.store(0);
    // Clearing writingSince_ too means an ended connection never shows a write that stalls.
    writingSince_.store(0);
    waitsForTheTotal_.store(false);
}

void ConnectionClocks::stamp(std::atomic<Clock::rep>& time)
{
    time.store(Clock::now().time_since_epoch().count());
}

ConnectionClocks::Clock::time_point ConnectionClocks::timeOf(const std::atomic<Clock::rep>& time)
{
    return Clock::time_point(Clock::duration(time.load()));
}

std::optional<ConnectionClocks::Clock::time_point> ConnectionClocks::sinceOf(const std::atomic<Clock::rep>& time)
{
    const Clock::rep since = time.load();
    return since == 0 ? std::nullopt : std::optional(Clock::time_point(Clock::duration(since)));
}

} // namespace ryn::pairing_server
