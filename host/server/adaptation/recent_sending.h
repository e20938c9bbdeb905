#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>

namespace ryn {

// What the session's sending came to lately, from readings taken at every adaptation tick: the bit
// rate of the pictures handed to the viewers (from a running count of their bytes), and how far
// above it the rate may rise (`BitrateCeiling::riseWithinUse`). A screen that needs less than the
// rate it may spend leaves the difference unused, and whether a higher rate would fit the link
// shows only in the queues its key frames leave. Right after such a queue was seen the allowance
// is half again what is used; while none is seen it grows by a quarter every `growthSeconds`, so
// that a link with room is found again in a few minutes even by a screen that needs little (one
// that needs more raises what is used, and the rate with it, at once), while a link that queues
// at every key frame keeps the rate near what is used. Times are seconds on one clock.
class RecentSending {
public:
    // Long enough to hold a key frame and the frames between two of them at the usual interval.
    static constexpr double defaultWindowSeconds = 4.0;
    static constexpr double baseHeadroom = 1.5;
    static constexpr double headroomGrowth = 1.25;
    static constexpr double defaultGrowthSeconds = 30.0;

    explicit RecentSending(double windowSeconds = defaultWindowSeconds, double growthSeconds = defaultGrowthSeconds);

    // Notes, at `now`, the count of picture bytes sent so far and whether a queue was seen, here or
    // on the way.
    void note(double now, qint64 bytesSoFar, bool queueSeen);
    // Bit/s over the last window; nothing before two readings a moment apart.
    std::optional<qint64> bitsPerSecond() const;
    double headroom() const { return headroom_; }
    // A new guest: nothing of the previous guest's sending counts.
    void restart();

private:
    struct Reading {
        double at = 0;
        qint64 bytes = 0;
    };

    const double windowSeconds_;
    const double growthSeconds_;
    std::deque<Reading> readings_;
    double headroom_ = baseHeadroom;
};

} // namespace ryn
