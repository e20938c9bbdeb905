#pragma once

#include <optional>

namespace ryn {

// Whether the viewer's arrival jitter makes the link steady enough for the richer settings (60 fps,
// the highest direct-path ceiling). With hysteresis: while the steady settings are applied the
// jitter may rise to 12 ms before they are dropped; otherwise it must fall below 6 ms.
struct LinkSteadiness {
    static constexpr double enterBelowMs = 6.0;
    static constexpr double stayBelowMs = 12.0;

    // `duongDeuDaAp`: whether the steady settings were applied last; none before any decision.
    static double threshold(std::optional<bool> duongDeuDaAp)
    {
        return duongDeuDaAp.value_or(false) ? stayBelowMs : enterBelowMs;
    }

    // A jitter of 0 or less means no figure, which never counts as steady.
    static bool steady(double jitterMs, std::optional<bool> duongDeuDaAp)
    {
        return jitterMs > 0 && jitterMs < threshold(duongDeuDaAp);
    }
};

} // namespace ryn
