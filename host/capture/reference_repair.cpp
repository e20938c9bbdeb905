/*
 * Keeps token lists under ltrLock_. tokenChoXacNhan_ holds (pts, token) entries awaiting the
 * viewer; acknowledge moves them into tokenDaXacNhan_, which repairs may use, and
 * tokenCanBaoChoBoMaHoa_, which the next frame's options carry to the compressor. lose drops the
 * pending entries at and after the lost pts. takeInto and giveBack move the refresh flag and the
 * unreported acknowledgements into a frame's options and back, so a frame dropped before the
 * compressor loses neither.
 */
#include "host/capture/reference_repair.h"

#include <utility>

namespace ryn {

void ReferenceRepair::forget()
{
    QMutexLocker lock(&ltrLock_);
    tokenChoXacNhan_.clear();
    tokenDaXacNhan_.clear();
    tokenCanBaoChoBoMaHoa_.clear();
    wantLTRRefresh_ = false;
}

void ReferenceRepair::recordToken(quint64 pts, qint64 token, bool freshStart)
{
    QMutexLocker lock(&ltrLock_);
    // While broken_ is set, tokens are not recorded, since these frames predict from the lost one;
    // only a fresh start clears it.
    broken_ = broken_ && !freshStart;
    if (broken_)
        return;
    // Drops the oldest entry at pendingTokenLimit; its later acknowledgement then yields nothing.
    if (tokenChoXacNhan_.size() >= pendingTokenLimit)
        tokenChoXacNhan_.removeFirst();
    tokenChoXacNhan_.append({pts, token});
}

void ReferenceRepair::acknowledge(quint64 pts)
{
    QMutexLocker lock(&ltrLock_);
    QList<PendingToken> pending;
    for (const PendingToken& entry : std::as_const(tokenChoXacNhan_)) {
        // One pts acknowledges every earlier frame: entries at 10 and 20 with pts 15 move the 10
        // and keep the 20 pending.
        if (entry.pts <= pts) {
            tokenDaXacNhan_.append(entry.token);
            tokenCanBaoChoBoMaHoa_.append(entry.token);
        } else {
            pending.append(entry);
        }
    }
    tokenChoXacNhan_ = pending;
    // Only the newest acknowledgedTokenLimit tokens stay usable for repair; tokenCanBaoChoBoMaHoa_
    // is not trimmed here.
    if (tokenDaXacNhan_.size() > acknowledgedTokenLimit)
        tokenDaXacNhan_.remove(0, tokenDaXacNhan_.size() - acknowledgedTokenLimit);
}

// Frames are sent in the order they were recorded, and a frame's loss is known before any later
// frame reaches the viewer: no token from the lost frame on has been acknowledged yet.
void ReferenceRepair::lose(quint64 pts)
{
    QMutexLocker lock(&ltrLock_);
    broken_ = true;
    tokenChoXacNhan_.removeIf([pts](const PendingToken& entry) { return entry.pts >= pts; });
}

QList<qint64> ReferenceRepair::recoverableTokens() const
{
    QMutexLocker lock(&ltrLock_);
    return parameterSets_.isEmpty() ? QList<qint64>() : tokenDaXacNhan_;
}

bool ReferenceRepair::wantLTRRefresh() const
{
    QMutexLocker lock(&ltrLock_);
    return wantLTRRefresh_;
}

void ReferenceRepair::setWantLTRRefresh(bool want)
{
    QMutexLocker lock(&ltrLock_);
    wantLTRRefresh_ = want;
}

void ReferenceRepair::takeInto(FrameOptions& options)
{
    QMutexLocker lock(&ltrLock_);
    // The flag is cleared even for a key frame, which needs no refresh on top.
    if (std::exchange(wantLTRRefresh_, false) && !options.forceKeyFrame)
        options.forceLTRRefresh = true;
    options.acknowledgedLTRTokens = std::exchange(tokenCanBaoChoBoMaHoa_, {});
}

void ReferenceRepair::giveBack(const FrameOptions& options)
{
    QMutexLocker lock(&ltrLock_);
    // A refresh the dropped frame took, or one asked for since, stays wanted.
    wantLTRRefresh_ = wantLTRRefresh_ || options.forceLTRRefresh;
    tokenCanBaoChoBoMaHoa_ = options.acknowledgedLTRTokens + tokenCanBaoChoBoMaHoa_;
}

QByteArray ReferenceRepair::parameterSets() const
{
    QMutexLocker lock(&ltrLock_);
    return parameterSets_;
}

void ReferenceRepair::clearParameterSets()
{
    QMutexLocker lock(&ltrLock_);
    parameterSets_.clear();
}

QByteArray ReferenceRepair::updateParameterSets(const QByteArray& collected)
{
    QMutexLocker lock(&ltrLock_);
    // An empty collection keeps the previous sets, so recoverableTokens does not go empty after a
    // key frame that carried none.
    if (!collected.isEmpty() && collected != parameterSets_)
        parameterSets_ = collected;
    return parameterSets_;
}

} // namespace ryn
