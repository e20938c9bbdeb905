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
    // A widening the link could not carry (a narrowing came before the up-spacing had passed
    // again) doubles the spacing before the next, up to this; one that held brings it back.
    double longestStepUpSpacingSeconds = 160.0;
};

// Moves the capture width along the width ladder with the bit rate the adaptation has just set:
// down once the need has lasted and the previous step is far enough behind, up only with spacing,
// which grows after each widening the link could not keep, so that the width does not swing.
// Holds since when a narrower width is wanted; the time of the last step (`lanDoiBacPhanGiai`)
// belongs to the guest session, which a new profile or a new guest also sets. Server queue only;
// times are seconds on the monotonic clock.
class ResolutionSteps {
public:
    struct WidthChange {
        qint64 width = 0;
        QString note;
    };

    // A step up needs this much more than the least rate of the wider row.
    static constexpr double stepUpHeadroom = 1.3;

    explicit ResolutionSteps(ResolutionStepTimes times = {});

    // The capture width for a bit rate on the width ladder (3440, 2560, 1920, 1280, 1024 and
    // 800 px), never wider than `maxWidth`: down at once, up only with `stepUpHeadroom` over the
    // row's rate; `currentWidth` below 1 means none runs.
    static qint64 widthForBitrate(qint64 linkBitsPerSecond, qint64 maxWidth, qint64 currentWidth);

    // The width to switch to now, if any; the caller then records `now` as the time of the last
    // step. `runningWidth` is the running capture's width, 0 or less while none runs; `beRongGoc`
    // the widest the steps may reach. A still screen never narrows: what it shows (text, typing)
    // costs the link little at any width and is sharpest at the widest, and a new encoder would
    // cost a key frame; a narrower width becomes wanted once it moves.
    std::optional<WidthChange> stepResolution(qint64 linkBitsPerSecond, qint64 beRongGoc, qint64 runningWidth,
                                              double lanDoiBacPhanGiai, double now, bool screenStill = false);

    std::optional<double> thayCanHaTu() const { return thayCanHaTu_; }
    double stepUpSpacing() const { return stepUpSpacing_; }
    // Forgets the need seen so far and the widenings that failed.
    void restart();

private:
    const ResolutionStepTimes times_;
    std::optional<double> thayCanHaTu_;
    std::optional<double> lastStepUp_;
    double stepUpSpacing_;
};

} // namespace ryn
