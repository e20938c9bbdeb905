#pragma once

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace ryn {

struct BitrateCeilingTimes {
    // A screen without motion for this long gets the quiet-screen ceiling.
    double quietAfterSeconds = 4.0;
};

// The ceilings of the guest's bit rate and the rules that move the rate toward them. The link's
// ceiling combines the quality preset's (`bitrateCap`) and the relay's on relayed sessions
// (`tranRelay`); the rate the adaptation finds for the link moves within it, and the width and the
// pacing follow that rate. A screen that has stopped changing has a lower ceiling of its own, which
// holds only the encoder's rate down, so that a still screen costs little: the link's rate stays
// what the link was found to carry, and motion gets it back at once. While the screen stays still
// that ceiling only ever rises, with the largest change seen since it became still, so that typing
// never swings it. Holds the time of the last motion, which carries over from guest to guest. Used
// on the server queue only; times are seconds on one clock.
class BitrateCeiling {
public:
    // A dirty fraction from here up is motion.
    static constexpr double motionFraction = 0.1;
    // The adaptation never steps below a quarter of the ceiling, kept within the lowest rate
    // (BitrateRules::lowestBitrate) and this.
    static constexpr qint64 highestFloor = 1200000;

    // A bit-rate change and its log line.
    struct RateChange {
        qint64 linkBitsPerSecond = 0;
        QString note;
    };

    explicit BitrateCeiling(BitrateCeilingTimes times = {});

    // Whether the relay's ceiling binds the session: always when every session counts as relayed
    // (`LinkAdaptationSeam`); otherwise when the guest's connection is the relay connection (both
    // absent counting as the same) and the direct pipe reports no health.
    static bool relayBound(bool everySessionRelayed, bool connectionIsRelayConnection, bool directPipeHealthy);
    // The fraction motion is judged by: the one stood in when set, else the largest recent sample, else
    // 1.0 (no samples tell nothing, so they count as motion).
    static double dirtyFraction(std::optional<double> stoodIn, const QList<double>& vungDoiGanNhat);

    // The link's ceiling: `bitrateCap`, lowered to `tranRelay` (when at least 1) on a bound session.
    static qint64 linkCap(qint64 bitrateCap, qint64 tranRelay, bool relayBound);
    // The ceiling of the encoder's rate once the screen has been still for `quietAfterSeconds`: the
    // quiet-screen ceiling of the link's (`quietScreenCap`) by the largest recent dirty fraction
    // seen since then (the last drawing of the motion before is behind it); nothing while the
    // screen moves. A fraction of motion stamps `lucDongCuoi`.
    std::optional<qint64> quietCap(qint64 linkCap, double dirtyFraction, double now);
    // A still screen's ceiling by the largest recent dirty fraction (0..1): an eighth of `cap`
    // below half a hundredth of the screen, a third below three hundredths, two thirds below
    // motion, and `cap` itself for motion, a negative fraction or none that is a number; never
    // below the lowest rate (BitrateRules::lowestBitrate), also when `cap` is.
    static qint64 quietScreenCap(qint64 cap, double dirtyFraction);
    double lucDongCuoi() const { return lucDongCuoi_; }

    // A rate above a new ceiling comes down to it at once, with the reason: the relay's limit or the
    // chosen quality. Nothing when the rate is within it.
    static std::optional<RateChange> lowerToCap(qint64 linkBitsPerSecond, qint64 cap, qint64 tranRelay);
    // A quarter of the ceiling, within the lowest and highest floor.
    static qint64 rateFloor(qint64 cap);
    // When the ceiling has risen since the previous tick (`tranNhipTruoc`) on a clean link
    // (BitrateRules::cleanLink), the rate follows it up in proportion, never above it. Nothing
    // unless that raises the rate.
    static std::optional<RateChange> followRisingCap(qint64 tranNhipTruoc, qint64 cap, qint64 linkBitsPerSecond,
                                                     std::optional<double> loss, std::optional<double> queueingMs);
    // A screen that needs less than the rate it may spend lets the rate climb unused on a path that
    // looks clear, until a key frame sized by that rate floods the link. So a rise is kept within
    // `headroom` times the rate the pictures actually came to (`sentBitrate`, unknown: no limit;
    // see `RecentSending`). It never turns into a cut.
    static qint64 riseWithinUse(qint64 current, qint64 next, std::optional<qint64> sentBitrate, double headroom);
    // The log line of an adaptation step that moves the rate by more than a fifth and says why;
    // empty otherwise (small steps happen four times a second).
    static QString stepNote(const QString& source, const QString& why, qint64 next, qint64 current);

private:
    const BitrateCeilingTimes times_;
    double lucDongCuoi_ = std::numeric_limits<double>::lowest();
    // The largest dirty fraction since the screen became still.
    double largestStillFraction_ = 0;
};

} // namespace ryn
