/*
 * Keeps one fractional remainder per axis. Each amount is clamped to maxNotches and added to its
 * axis's remainder. The whole part of the sum leaves as clicks, and the fraction stays for the
 * next call.
 */
#include "platform/x11/wheel_accumulator.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// Sums of decimal fractions fall a hair short of whole numbers (0.1 ten times is 0.999...).
constexpr double tolerance = 1e-9;

} // namespace

std::optional<WheelAccumulator::Clicks> WheelAccumulator::add(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    Clicks clicks;
    clicks.horizontal = take(horizontal_, dx);
    clicks.vertical = take(vertical_, dy);
    return clicks;
}

void WheelAccumulator::reset()
{
    horizontal_ = 0;
    vertical_ = 0;
}

int WheelAccumulator::take(double& remainder, double amount)
{
    amount = std::clamp(amount, -maxNotches, maxNotches);
    if (remainder * amount < 0)
        remainder = 0;
    const double total = remainder + amount;
    // Nudging the sum away from zero before truncating turns 0.9999999999999999 into 1 rather than
    // 0. For example, ten adds of 0.1 give one click, and the leftover -1e-16 falls under the
    // tolerance and becomes 0.
    const double whole = std::trunc(total + std::copysign(tolerance, total));
    remainder = total - whole;
    if (std::abs(remainder) < tolerance)
        remainder = 0;
    return static_cast<int>(whole);
}

} // namespace ryn
