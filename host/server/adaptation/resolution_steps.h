#pragma once

#include <QString>

#include <optional>

namespace ryn {

struct ResolutionStepTimes {
    // A narrower width must be wanted this long without a break before the capture narrows.
    double sustainedNeedSeconds = 2.5;
    // Steps are at least this far apart: widening later than narrowing, so that a rate that
    // wavers does not rebuild the capture back and forth.
    double stepUpSpacingSeconds = 20.0;
    double stepDownSpacingSeconds = 6.0;
};

// Moves the capture width along the width ladder with the bit rate the adaptation has just set:
// down once the need has lasted and the previous step is far enough behind, up only with spacing.
// Holds since when a narrower width is wanted; the time of the last step (`lanDoiBacPhanGiai`)
// belongs to the guest session, which a new profile or a new guest also sets. Server queue only;
// times are seconds on the monotonic clock.
class ResolutionSteps {
public:
    struct WidthChange {
        qint64 width = 0;
        QString note;
    };

    explicit ResolutionSteps(ResolutionStepTimes times = {});

    // The width to switch to now, if any; the caller then records `now` as the time of the last
    // step. `runningWidth` is the running capture's width, 0 or less while none runs; `beRongGoc`
    // the widest the steps may reach.
    std::optional<WidthChange> stepResolution(qint64 currentBitrate, qint64 beRongGoc, qint64 runningWidth,
                                              double lanDoiBacPhanGiai, double now);

    std::optional<double> thayCanHaTu() const { return thayCanHaTu_; }
    // Forgets the need seen so far.
    void restart() { thayCanHaTu_.reset(); }

private:
    const ResolutionStepTimes times_;
    std::optional<double> thayCanHaTu_;
};

} // namespace ryn
