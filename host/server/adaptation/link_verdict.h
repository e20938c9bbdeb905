#pragma once

#include <optional>

namespace ryn {

// What the viewer's reports tell of its link: its arrival jitter, and the queueing delay of its
// round trips and its loss, which tell whether the path has room.
struct SteadinessFigures {
    // 0 or less: no figure yet.
    double jitterMs = 0;
    std::optional<double> queueingMs;
    std::optional<double> loss;
};

// What a link is judged to allow on a direct path. Steady: a low arrival jitter, with hysteresis
// (while the steady settings are applied the jitter may rise to 12 ms before they are dropped;
// otherwise it must fall below 6 ms), gets 60 fps. The highest ceiling goes to a steady link, and
// also to one whose jitter is higher but whose round trips show the path clear (queueing within the
// band in which the rate steps raise the rate) and that loses less than the rate steps let pass:
// Wi-Fi and the internet bring 30 ms of jitter and more to links that carry the picture well, and
// jitter alone must not halve its rate. The band and the loss are those of the rate steps
// (BitrateRules). Within the ceiling the rate steps still follow the link.
struct LinkVerdict {
    bool steady = false;
    bool wideCeiling = false;

    static constexpr double enterBelowMs = 6.0;
    static constexpr double stayBelowMs = 12.0;

    // `duongDeuDaAp`: whether the steady settings were applied last; none before any decision.
    static double threshold(std::optional<bool> duongDeuDaAp)
    {
        return duongDeuDaAp.value_or(false) ? stayBelowMs : enterBelowMs;
    }

    // A jitter of 0 or less means no report yet, which never counts as steady.
    static LinkVerdict judge(const SteadinessFigures& figures, std::optional<bool> duongDeuDaAp);

    bool operator==(const LinkVerdict&) const = default;
};

} // namespace ryn
