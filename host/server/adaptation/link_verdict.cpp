/*
 * Judges from the viewer's figures whether the link is steady and whether it earns the widest
 * ceiling.
 */
#include "host/server/adaptation/link_verdict.h"

#include "host/server/adaptation/bitrate_rules.h"

namespace ryn {

LinkVerdict LinkVerdict::judge(const SteadinessFigures& figures, std::optional<bool> duongDeuDaAp)
{
    LinkVerdict verdict;
    verdict.steady = figures.jitterMs > 0 && figures.jitterMs < threshold(duongDeuDaAp);
    // With no queueing figure the path never counts as clear. With no loss figure it counts as
    // clean.
    const bool clearPath = figures.queueingMs && *figures.queueingMs <= BitrateRules::clearBandMs(figures.jitterMs);
    const bool clean = !figures.loss || *figures.loss < BitrateRules::cleanLoss;
    verdict.wideCeiling = verdict.steady || (clearPath && clean);
    return verdict;
}

} // namespace ryn
