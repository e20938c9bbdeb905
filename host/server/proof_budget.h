#pragma once

#include <chrono>

namespace ryn {

// A ceiling on wrong proofs, kept as a budget: `burst` of them at once, then one more every
// `every`. The host's own is 12 at once, then one every 5 s (12 a minute), whatever peers or
// connections they come from. A proof is checked while the budget lasts; only a wrong one spends
// it. Pure: the time comes in as `now`.
class ProofBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int hostBurst = 12;

    explicit ProofBudget(std::chrono::milliseconds every, int burst = hostBurst) : every_(every), burst_(burst), left_(burst) {}

    bool lasts(Clock::time_point now);
    void spend(Clock::time_point now);
    // How long until the budget lasts again; zero while it does.
    std::chrono::milliseconds untilNext(Clock::time_point now);
    // Nothing spent is still to come back.
    bool isFull(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    std::chrono::milliseconds every_;
    int burst_;
    int left_;
    // When the next one comes back, while some are spent.
    Clock::time_point nextBack_;
};

} // namespace ryn
