#pragma once

#include <algorithm>
#include <chrono>

namespace ryn {

// The wait before each new attempt after a run of failures: the first wait, doubled after every
// failure up to the longest, and the first again once an attempt succeeds.
class RetryBackoff {
public:
    RetryBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
        : first_(first), longest_(longest), next_(first)
    {
    }

    std::chrono::milliseconds next() const { return next_; }
    // A failure: the attempt after the next one waits twice as long, at most the longest.
    void grow() { next_ = std::min(next_ * 2, longest_); }
    void reset() { next_ = first_; }

private:
    const std::chrono::milliseconds first_;
    const std::chrono::milliseconds longest_;
    std::chrono::milliseconds next_;
};

} // namespace ryn
