/*
 * Turns link figures into the next bit rate. Loss is checked first. If there is none, the queueing
 * delay decides when it is known, else the local queue bytes do. A cut or a rise multiplies the
 * current rate and clamps the result between floor and cap. A hold returns the rate untouched with
 * empty text. cleanLink applies the same loss and delay thresholds outside the step.
 */
#include "host/server/adaptation/bitrate_rules.h"

#include "base/whole_part.h"
#include "host/server/adaptation/link_figures.h"

#include <algorithm>
#include <cmath>

namespace ryn {

double BitrateRules::clearBandMs(double jitterMs)
{
    // The band is 1.5 times the jitter, clamped to 40..90 ms. Zero, negative, NaN or infinite
    // jitter gives the 40 ms least. For example, jitter 40 gives 60 ms, and jitter 200 gives 300,
    // clamped to 90.
    return std::isfinite(jitterMs) && jitterMs > 0
        ? std::clamp(clearBandPerJitter * jitterMs, clearBandLeastMs, clearBandMostMs)
        : clearBandLeastMs;
}

bool BitrateRules::cleanLink(std::optional<double> loss, std::optional<double> queueingMs)
{
    // A present figure must be strictly below its threshold, so a loss of 0.02 or a delay of 150
    // ms is not clean.
    return (!loss || *loss < cleanLoss) && (!queueingMs || *queueingMs < longQueueingMs);
}

BitrateRules::Step BitrateRules::step(qint64 current, qint64 cap, qint64 floor, const LinkFigures& figures)
{
    const auto scaled = [&](double factor, const QString& why) {
        // The cap is applied last, so it wins over a floor above it. For example, 1,000,000 × 0.6
        // = 600,000 is lifted to a floor of 750,000, then lowered to a cap of 500,000.
        return Step {std::min(std::max(wholePart(double(current) * factor), floor), cap), why};
    };
    const Step held {current, QString()};

    // Loss outranks every delay and queue figure; a NaN loss fails the comparison and falls
    // through.
    if (figures.loss && *figures.loss >= cleanLoss) {
        const QString why = QString::asprintf("mất %.0f%% khung", *figures.loss * 100);
        return scaled(*figures.loss >= severeLoss ? severeCut : cut, why);
    }
    // A delay that is not a number tells nothing, like a missing one.
    if (!figures.queueingMs || std::isnan(*figures.queueingMs)) {
        if (!figures.queuedBytes)
            return held;
        // The limit comes from the figures; a queue exactly at it holds.
        if (*figures.queuedBytes > figures.queueLimitBytes)
            return scaled(cut, QStringLiteral("hàng đợi %1 KB").arg(*figures.queuedBytes / 1024));
        if (*figures.queuedBytes < emptyQueueBytes)
            return scaled(rise, QStringLiteral("hàng đợi trống"));
        return held;
    }
    const double queueing = *figures.queueingMs;
    if (queueing >= longQueueingMs) {
        const QString why = QStringLiteral("xếp hàng %1 ms").arg(wholePart(queueing));
        return scaled(queueing >= severeQueueingMs ? severeCut : cut, why);
    }
    // A delay above the band but below longQueueingMs holds; one equal to the band still rises.
    if (queueing > clearBandMs(figures.jitterMs))
        return held;
    return scaled(rise, QStringLiteral("đường rảnh (%1 ms)").arg(wholePart(queueing)));
}

} // namespace ryn
