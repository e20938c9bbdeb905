#include "host/server/adaptation/steadiness_watch.h"

#include "base/whole_part.h"
#include "host/server/adaptation/link_steadiness.h"

namespace ryn {

SteadinessWatch::SteadinessWatch(SteadinessWatchTimes times)
    : times_(times)
{
}

std::optional<QString> SteadinessWatch::reapplyOnLinkChange(double jitterMs, std::optional<bool> duongDeuDaAp,
                                                            bool hasConnection, double now)
{
    if (!(jitterMs > 0))
        return std::nullopt;
    const bool steady = jitterMs < LinkSteadiness::threshold(duongDeuDaAp);
    if (duongDeuDaAp && steady == *duongDeuDaAp) {
        mocDuongDeuOnDinh_.reset();
        return std::nullopt;
    }
    if (!mocDuongDeuOnDinh_)
        mocDuongDeuOnDinh_ = now;
    const bool settled = now - *mocDuongDeuOnDinh_ >= times_.settleSeconds;
    const bool spaced = !lanDoiNhipGanNhat_ || now - *lanDoiNhipGanNhat_ >= times_.spacingSeconds;
    if (!settled || !spaced || !hasConnection)
        return std::nullopt;
    lanDoiNhipGanNhat_ = now;
    mocDuongDeuOnDinh_.reset();
    return QStringLiteral("đường vừa đổi tính chất (nhấp nhô %1 ms → %2) — áp lại mức chất lượng")
        .arg(wholePart(jitterMs))
        .arg(steady ? QStringLiteral("đều") : QStringLiteral("nhấp nhô"));
}

} // namespace ryn
