#pragma once

#include <algorithm>
#include <chrono>

namespace ryn {

// The wait before each new attempt after a run of failures: the first wait, doubled after every
// failure up to the longest, and the first again once an attempt succeeds. Each wait is cut by a
// random part of up to `jitter` of it, so that the hosts that lost a server together come back
// spread out over the wait rather than in waves.
class RetryBackoff {
public:
    RetryBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest, double jitter)
        : first_(first), longest_(longest), jitter_(std::clamp(jitter, 0.0, 1.0)), next_(first)
    {
    }

    // The whole wait before the next attempt.
    std::chrono::milliseconds next() const { return next_; }
    // The wait to use: next() less `draw` (a random number from 0 to 1) times its jitter part.
    std::chrono::milliseconds wait(double draw) const
    {
        const double cut = jitter_ * std::clamp(draw, 0.0, 1.0) * double(next_.count());
        return next_ - std::chrono::milliseconds(std::chrono::milliseconds::rep(cut));
    }
    // A failure: the attempt after the next one waits twice as long, at most the longest.
    void grow() { next_ = std::min(next_ * 2, longest_); }
    void reset() { next_ = first_; }

private:
    const std::chrono::milliseconds first_;
    const std::chrono::milliseconds longest_;
    const double jitter_;
    std::chrono::milliseconds next_;
};

} // namespace ryn
