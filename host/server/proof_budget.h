#pragma once

#include <chrono>

namespace ryn {

// The host-wide ceiling on wrong proofs, kept as a budget: `burst` of them at once, then one more
// every `every` (12 a minute with the real value), whatever peers or connections they come from.
// A proof is checked at once while the budget lasts; only a wrong one spends it. Pure: the time
// comes in as `now`.
class ProofBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int burst = 12;

    explicit ProofBudget(std::chrono::milliseconds every) : every_(every) {}

    bool lasts(Clock::time_point now);
    void spend(Clock::time_point now);
    // How long until the budget lasts again; zero while it does.
    std::chrono::milliseconds untilNext(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    const std::chrono::milliseconds every_;
    int left_ = burst;
    // When the next one comes back, while some are spent.
    Clock::time_point nextBack_;
};

} // namespace ryn
