#pragma once

#include <optional>

namespace ryn {

// Turns scroll amounts measured in wheel notches into whole wheel clicks. Smooth scrolling sends
// fractions of a notch; they add up until a click is due, and what is left waits for the next
// amount in the same direction (a turn the other way drops it).
class WheelAccumulator {
public:
    // The most notches one amount may ask for on each axis; larger ones are cut to it, since no
    // wheel turns further between two events.
    static constexpr double maxNotches = 100;

    // Signed clicks: vertical positive scrolls up, horizontal positive scrolls left.
    struct Clicks {
        int horizontal = 0;
        int vertical = 0;
    };

    // Nothing, and no change, when either amount is not a finite number.
    std::optional<Clicks> add(double dx, double dy);
    void reset();

private:
    static int take(double& remainder, double amount);

    double horizontal_ = 0;
    double vertical_ = 0;
};

} // namespace ryn
