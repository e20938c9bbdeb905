#include "host/server/adaptation/window_loss.h"

#include <QtNumeric>

#include <algorithm>

namespace ryn {

namespace {

struct Counts {
    qint64 received = 0;
    qint64 lost = 0;
};

// The counts the report gives; each missing one as 0 when the other is there.
std::optional<Counts> toldCounts(const ClientStatsReport& report)
{
    if (!report.nhan && !report.mat)
        return std::nullopt;
    return Counts {report.nhan.value_or(0), report.mat.value_or(0)};
}

// The counts its rate and loss come to over the window: nothing when they cannot tell (nothing
// received, everything lost) or when the window is plainly large.
std::optional<Counts> estimatedCounts(const ClientStatsReport& report, double windowSeconds)
{
    const double received = report.fps * windowSeconds;
    if (!(received >= 0.5) || !(report.loss < 1))
        return std::nullopt;
    const double total = received / (1 - std::max(report.loss, 0.0));
    if (!(total < double(WindowLoss::smallestWindow)))
        return std::nullopt;
    const qint64 receivedFrames = qRound64(received);
    // A loss that rounds away still lost a frame.
    return Counts {receivedFrames, std::max<qint64>(qRound64(total) - receivedFrames, report.loss > 0 ? 1 : 0)};
}

} // namespace

WindowLoss WindowLoss::of(const ClientStatsReport& report, std::optional<double> windowSeconds)
{
    std::optional<Counts> counts = toldCounts(report);
    if (!counts)
        counts = estimatedCounts(report, windowSeconds && *windowSeconds > 0 ? *windowSeconds : reportSeconds);
    qint64 total = 0;
    if (!counts || qAddOverflow(counts->received, counts->lost, &total) || total < 1 || total >= smallestWindow)
        return {report.loss, {}};
    if (counts->lost <= 0)
        return {0, {}};
    return {0, QStringLiteral("bỏ qua tỉ lệ mất khung: cửa sổ chỉ có %1 khung (%2 mất) — quá ít để nói lên điều gì")
                   .arg(total)
                   .arg(counts->lost)};
}

} // namespace ryn
