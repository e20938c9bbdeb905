/*
 * Keeps two maps in step: each host ID's list of waiting peers and each peer's host ID. remove()
 * finds a peer's list without a scan, and take() clears both sides for a host.
 */
#include "tools/pairing-server/waiters.h"

namespace ryn::pairing_server {

void Waiters::add(Peer::Id waiter, const QString& target)
{
    byTarget_[target] << waiter;
    targetOf_.insert(waiter, target);
}

void Waiters::remove(Peer::Id waiter)
{
    const QString target = targetOf_.take(waiter);
    const auto it = byTarget_.find(target);
    if (it == byTarget_.end())
        return;
    it->removeOne(waiter);
    // An emptied list is erased so count() and take() see no stale entry.
    if (it->isEmpty())
        byTarget_.erase(it);
}

QList<Peer::Id> Waiters::take(const QString& target)
{
    const QList<Peer::Id> waiters = byTarget_.take(target);
    for (const Peer::Id waiter : waiters)
        targetOf_.remove(waiter);
    return waiters;
}

} // namespace ryn::pairing_server
