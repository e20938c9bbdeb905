/*
 * Keeps the tokens of recently encoded frames in a bounded deque guarded by one mutex. `record`
 * appends tokens, `acknowledge` marks held ones, and the two queries read the marks.
 */
#include "platform/codec/reference_window.h"

#include <algorithm>

namespace ryn {

void ReferenceWindow::record(qint64 token, bool keyFrame)
{
    QMutexLocker lock(&mutex_);
    if (keyFrame)
        entries_.clear();
    entries_.push_back({token, false});
    // Oldest entries go first. With capacity 3, recording 1, 2, 3, 4 leaves 2, 3, 4.
    while (qsizetype(entries_.size()) > capacity_)
        entries_.pop_front();
}

void ReferenceWindow::acknowledge(const QList<qint64>& tokens)
{
    QMutexLocker lock(&mutex_);
    for (Entry& entry : entries_)
        entry.acknowledged = entry.acknowledged || tokens.contains(entry.token);
}

std::optional<qint64> ReferenceWindow::newestAcknowledged() const
{
    QMutexLocker lock(&mutex_);
    // Searched from the back because the newest entries are last.
    const auto it = std::find_if(entries_.rbegin(), entries_.rend(), [](const Entry& e) { return e.acknowledged; });
    return it == entries_.rend() ? std::nullopt : std::optional<qint64>(it->token);
}

bool ReferenceWindow::holdsAny(const QList<qint64>& tokens) const
{
    QMutexLocker lock(&mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return tokens.contains(e.token); });
}

void ReferenceWindow::clear()
{
    QMutexLocker lock(&mutex_);
    entries_.clear();
}

} // namespace ryn
