/*
 * Chooses the capture width for a bit rate from a fixed ladder and decides when to switch to it.
 * `widthForBitrate` picks the ladder row, and `stepResolution` adds timing on top. A narrowing
 * must have been wanted since `thayCanHaTu_` for `sustainedNeedSeconds`. Any step must wait a
 * spacing after `lanDoiBacPhanGiai`, which the caller owns and sets to `now` after each returned
 * change. `stepUpSpacing_` doubles after each widening that a narrowing soon undid.
 */
#include "host/server/adaptation/resolution_steps.h"

#include "base/whole_part.h"

#include <algorithm>
#include <array>

namespace ryn {

namespace {

// The widths the capture steps along, widest first, each with the least bit rate that carries it.
struct LadderRow {
    qint64 width;
    qint64 minimumBitrate;
};

constexpr std::array<LadderRow, 6> widthLadder {{
    {3440, 7000000},
    {2560, 4000000},
    {1920, 2500000},
    {1280, 1200000},
    {1024, 600000},
    {800, 0},
}};

} // namespace

qint64 ResolutionSteps::widthForBitrate(qint64 linkBitsPerSecond, qint64 maxWidth, qint64 currentWidth)
{
    // Rows run widest first, so the first match is the widest row the rate meets that also fits
    // `maxWidth`. At 2,000,000 with `maxWidth` 1920, rows 3440, 2560 and 1920 fail on rate, so the
    // result is 1280.
    const auto row = std::find_if(widthLadder.begin(), widthLadder.end(), [&](const LadderRow& candidate) {
        return linkBitsPerSecond >= candidate.minimumBitrate && maxWidth >= candidate.width;
    });
    // Only when `maxWidth` is below 800 does nothing match, since the bottom row's rate of 0 is
    // always met; the target is then `maxWidth` itself.
    const qint64 target = row != widthLadder.end() ? row->width : std::min(maxWidth, widthLadder.back().width);
    if (currentWidth < 1 || target <= currentWidth)
        return target;
    // Widening needs 30 % over the row's floor: the 1920 row needs 3,250,000.
    if (row != widthLadder.end() && linkBitsPerSecond >= wholePart(double(row->minimumBitrate) * stepUpHeadroom))
        return target;
    // A widening without headroom keeps the current width, cut to `maxWidth`.
    return std::min(maxWidth, currentWidth);
}

ResolutionSteps::ResolutionSteps(ResolutionStepTimes times)
    : times_(times)
    , stepUpSpacing_(times.stepUpSpacingSeconds)
{
}

void ResolutionSteps::restart()
{
    // `lanDoiBacPhanGiai` is not reset here, because the caller holds it.
    thayCanHaTu_.reset();
    lastStepUp_.reset();
    stepUpSpacing_ = times_.stepUpSpacingSeconds;
}

std::optional<ResolutionSteps::WidthChange> ResolutionSteps::stepResolution(qint64 linkBitsPerSecond, qint64 beRongGoc,
                                                                            qint64 runningWidth, double lanDoiBacPhanGiai,
                                                                            double now, bool screenStill)
{
    if (runningWidth <= 0)
        return std::nullopt;
    const qint64 target = widthForBitrate(linkBitsPerSecond, beRongGoc, runningWidth);
    // A tick that wants the running width breaks the need, so it must last afresh.
    if (target == runningWidth) {
        thayCanHaTu_.reset();
        return std::nullopt;
    }
    const bool down = target < runningWidth;
    if (down && screenStill) {
        thayCanHaTu_.reset();
        return std::nullopt;
    }
    if (down) {
        // The need starts at the first tick wanting narrower. With 2.5 s, a need from 101 narrows
        // at 103.5 at the earliest.
        if (!thayCanHaTu_)
            thayCanHaTu_ = now;
        if (now - *thayCanHaTu_ < times_.sustainedNeedSeconds)
            return std::nullopt;
    } else {
        thayCanHaTu_.reset();
    }
    // Narrowing uses the fixed down spacing. A need sustained at 103.5 after a step at 100 still
    // waits until 106.
    const double spacing = down ? times_.stepDownSpacingSeconds : stepUpSpacing_;
    if (now - lanDoiBacPhanGiai < spacing)
        return std::nullopt;
    thayCanHaTu_.reset();
    // A narrowing within the up-spacing of the last widening doubles the spacing (20, 40, 80,
    // 160). Any other narrowing brings it back to the base.
    if (!down)
        lastStepUp_ = now;
    else if (lastStepUp_ && now - *lastStepUp_ < stepUpSpacing_)
        stepUpSpacing_ = std::min(stepUpSpacing_ * 2, times_.longestStepUpSpacingSeconds);
    else
        stepUpSpacing_ = times_.stepUpSpacingSeconds;
    return WidthChange {target, QStringLiteral("phân giải: %1 → %2 px (tốc độ %3 kbps)")
                                    .arg(runningWidth)
                                    .arg(target)
                                    .arg(linkBitsPerSecond / 1000)};
}

} // namespace ryn
