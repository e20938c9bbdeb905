/*
 * Keeps, under one mutex, a running byte total and a bounded deque of (pts, total) entries in
 * rising pts order. through() binary-searches that deque for the count at a given frame time.
 */
#include "host/server/adaptation/delivery_ledger.h"

#include <algorithm>

namespace ryn {

void DeliveryLedger::forwarded(qint64 pts, qint64 bytes)
{
    QMutexLocker lock(&lock_);
    total_ += bytes;
    // Time stamps only rise; one that does not is counted with the frame before it.
    if (!entries_.empty() && pts <= entries_.back().pts) {
        entries_.back().total = total_;
        return;
    }
    entries_.push_back({pts, total_});
    // Past keptFrames the oldest entry goes, but total_ still counts its bytes.
    if (entries_.size() > keptFrames)
        entries_.pop_front();
}

qint64 DeliveryLedger::total() const
{
    QMutexLocker lock(&lock_);
    return total_;
}

std::optional<qint64> DeliveryLedger::through(qint64 pts) const
{
    QMutexLocker lock(&lock_);
    // upper_bound finds the first entry after pts, and the one before it is the newest at or
    // before pts. If that is begin, pts precedes every kept entry.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), pts,
                                        [](qint64 value, const Entry& entry) { return value < entry.pts; });
    if (after == entries_.begin())
        return std::nullopt;
    return std::prev(after)->total;
}

} // namespace ryn
