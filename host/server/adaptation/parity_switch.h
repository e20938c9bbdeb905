#pragma once

#include <QString>

#include <optional>

namespace ryn {

// Whether the direct pipe sends parity packets, by the viewer's reported loss, with hysteresis: on
// from 0.5 % loss, off again only below 0.25 %. Only for a viewer whose profile accepts parity.
struct ParitySwitch {
    static constexpr double onFromLoss = 0.005;
    static constexpr double offBelowLoss = 0.0025;

    struct Change {
        bool on = false;
        // Empty when parity goes off because the profile no longer accepts it.
        QString note;
    };

    // The switch to make now, if any. `fec`: the viewer's profile accepts parity; `loss`: its latest
    // loss (none counts as 0); `dangDungChanLe`: parity is on now.
    static std::optional<Change> setParityFEC(bool fec, std::optional<double> loss, bool dangDungChanLe);
};

} // namespace ryn
