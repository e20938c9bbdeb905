/*
 * Picks the figures each adaptation tick steers by: the viewer's report when present, else a
 * queueing delay derived from the direct pipe, else the local send queue with no delay or loss.
 */
#include "host/server/adaptation/steering_figures.h"

#include "host/server/adaptation/bitrate_rules.h"

#include <algorithm>

namespace ryn {

SteeringFigures SteeringFigures::choose(const std::optional<LinkFigures>& viewer,
                                        const std::optional<DirectPipe::Health>& pipe, qint64 queuedBytes)
{
    if (viewer)
        return {*viewer, QStringLiteral("khách")};
    if (pipe && pipe->rttMs && pipe->baseRttMs) {
        // Queueing is the rise over the base round trip, e.g. 80 − 50 = 30 ms, held at 0 when the
        // current one dips below base.
        const double queueing = std::max(0.0, *pipe->rttMs - *pipe->baseRttMs);
        return {LinkFigures {queueing, pipeLoss(*pipe), 0, std::nullopt, BitrateRules::queueLimitBytes},
                QStringLiteral("ống thẳng")};
    }
    return localQueue(queuedBytes);
}

SteeringFigures SteeringFigures::localQueue(qint64 queuedBytes)
{
    return {LinkFigures {std::nullopt, std::nullopt, 0, queuedBytes, BitrateRules::queueLimitBytes},
            QStringLiteral("hàng đợi")};
}

bool SteeringFigures::isLocalQueue() const
{
    // Identifies the source by its label, so this text must match the one localQueue sets.
    return source == QLatin1String("hàng đợi");
}

double SteeringFigures::pipeLoss(const DirectPipe::Health& pipe)
{
    return pipe.retransmits >= 3 ? 0.05 : 0.0;
}

} // namespace ryn
