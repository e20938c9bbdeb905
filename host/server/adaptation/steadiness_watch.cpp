/*
 * Decides when a changed link verdict has held long enough to apply the quality preset again. Each
 * call judges the latest figures against the verdict last applied, starts or clears a disagreement
 * clock, and answers only once that clock has run settleSeconds, the last re-application is
 * spacingSeconds old and a guest is connected.
 */
#include "host/server/adaptation/steadiness_watch.h"

#include "base/whole_part.h"

namespace ryn {

SteadinessWatch::SteadinessWatch(SteadinessWatchTimes times)
    : times_(times)
{
}

std::optional<QString> SteadinessWatch::reapplyOnLinkChange(const SteadinessFigures& figures,
                                                            std::optional<LinkVerdict> applied, bool hasConnection,
                                                            double now)
{
    // Zero, negative or NaN jitter is no report: it neither starts nor clears the settling clock.
    if (!(figures.jitterMs > 0))
        return std::nullopt;
    // The steady side last applied goes in so the judgement keeps its hysteresis.
    const LinkVerdict verdict =
        LinkVerdict::judge(figures, applied ? std::optional(applied->steady) : std::nullopt);
    if (applied && verdict == *applied) {
        mocDuongDeuOnDinh_.reset();
        return std::nullopt;
    }
    if (!mocDuongDeuOnDinh_)
        mocDuongDeuOnDinh_ = now;
    const bool settled = now - *mocDuongDeuOnDinh_ >= times_.settleSeconds;
    const bool spaced = !lanDoiNhipGanNhat_ || now - *lanDoiNhipGanNhat_ >= times_.spacingSeconds;
    // A missing connection leaves the clock running, so a guest who connects later gets the
    // re-application at its next report.
    if (!settled || !spaced || !hasConnection)
        return std::nullopt;
    lanDoiNhipGanNhat_ = now;
    mocDuongDeuOnDinh_.reset();
    // The same steady side means the ceiling changed, so the line shows the queueing delay;
    // otherwise it shows the jitter.
    if (applied && verdict.steady == applied->steady)
        return QStringLiteral("đường vừa đổi tính chất (xếp hàng %1 ms → %2) — áp lại mức chất lượng")
            .arg(wholePart(figures.queueingMs.value_or(0)))
            .arg(verdict.wideCeiling ? QStringLiteral("rảnh") : QStringLiteral("ùn"));
    return QStringLiteral("đường vừa đổi tính chất (nhấp nhô %1 ms → %2) — áp lại mức chất lượng")
        .arg(wholePart(figures.jitterMs))
        .arg(verdict.steady ? QStringLiteral("đều") : QStringLiteral("nhấp nhô"));
}

} // namespace ryn
