#include "host/server/adaptation/link_verdict.h"

#include "host/server/adaptation/so_lieu_may_khach.h"

namespace ryn {

LinkVerdict LinkVerdict::judge(const SteadinessFigures& figures, std::optional<bool> duongDeuDaAp)
{
    LinkVerdict verdict;
    verdict.steady = figures.jitterMs > 0 && figures.jitterMs < threshold(duongDeuDaAp);
    const bool clearPath = figures.queueingMs && *figures.queueingMs <= SoLieuMayKhach::clearBandMs(figures.jitterMs);
    const bool clean = !figures.loss || *figures.loss < cleanLoss;
    verdict.wideCeiling = verdict.steady || (clearPath && clean);
    return verdict;
}

} // namespace ryn
