#include "host/server/adaptation/resolution_steps.h"

#include "host/server/adaptation/so_lieu_may_khach.h"

#include <algorithm>

namespace ryn {

ResolutionSteps::ResolutionSteps(ResolutionStepTimes times)
    : times_(times)
    , stepUpSpacing_(times.stepUpSpacingSeconds)
{
}

void ResolutionSteps::restart()
{
    thayCanHaTu_.reset();
    lastStepUp_.reset();
    stepUpSpacing_ = times_.stepUpSpacingSeconds;
}

std::optional<ResolutionSteps::WidthChange> ResolutionSteps::stepResolution(qint64 currentBitrate, qint64 beRongGoc,
                                                                            qint64 runningWidth, double lanDoiBacPhanGiai,
                                                                            double now, bool screenStill)
{
    if (runningWidth <= 0)
        return std::nullopt;
    const qint64 target = SoLieuMayKhach::widthForBitrate(currentBitrate, beRongGoc, runningWidth);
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
        if (!thayCanHaTu_)
            thayCanHaTu_ = now;
        if (now - *thayCanHaTu_ < times_.sustainedNeedSeconds)
            return std::nullopt;
    } else {
        thayCanHaTu_.reset();
    }
    const double spacing = down ? times_.stepDownSpacingSeconds : stepUpSpacing_;
    if (now - lanDoiBacPhanGiai < spacing)
        return std::nullopt;
    thayCanHaTu_.reset();
    if (!down)
        lastStepUp_ = now;
    else if (lastStepUp_ && now - *lastStepUp_ < stepUpSpacing_)
        stepUpSpacing_ = std::min(stepUpSpacing_ * 2, times_.longestStepUpSpacingSeconds);
    else
        stepUpSpacing_ = times_.stepUpSpacingSeconds;
    return WidthChange {target, QStringLiteral("phân giải: %1 → %2 px (tốc độ %3 kbps)")
                                    .arg(runningWidth)
                                    .arg(target)
                                    .arg(currentBitrate / 1000)};
}

} // namespace ryn
