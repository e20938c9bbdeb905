/*
 * Tracks one single-check ProofBudget per peer, stored only once spent, so a peer with no entry
 * has a full lane.
 */
#include "host/server/known_lanes.h"

namespace ryn {

bool KnownLanes::lasts(const QString& peer, Clock::time_point now)
{
    const auto it = spent_.find(peer);
    return it == spent_.end() || it->lasts(now);
}

void KnownLanes::spend(const QString& peer, Clock::time_point now)
{
    // Each spend first drops lanes that have refilled, keeping the table to peers that guessed
    // lately.
    spent_.removeIf([now](QHash<QString, ProofBudget>::iterator entry) { return entry->isFull(now); });
    auto lane = spent_.find(peer);
    if (lane == spent_.end())
        lane = spent_.insert(peer, ProofBudget(every_, 1));
    lane->spend(now);
}

std::chrono::milliseconds KnownLanes::untilNext(const QString& peer, Clock::time_point now)
{
    const auto it = spent_.find(peer);
    return it == spent_.end() ? std::chrono::milliseconds(0) : it->untilNext(now);
}

} // namespace ryn
