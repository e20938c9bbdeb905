#pragma once

#include "platform/codec/compression_types.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

namespace ryn {

// What the encoder knows about repairing a loss without a key frame: the reference tokens of the
// frames sent, which of them the viewer holds, whether a refresh is asked for, and the parameter
// sets of the running compressor. A frame the viewer holds but that predicts, however indirectly,
// from a lost one holds a broken picture: from a loss on, no token counts until a frame that
// predicts from none of the frames since (a key frame or a refresh). One lock guards it all; it is
// never held while another lock is taken or a callback runs. Safe to use from every thread of the
// pipeline.
class ReferenceRepair {
public:
    // Most tokens waiting for an acknowledgement, and acknowledged tokens kept.
    static constexpr int pendingTokenLimit = 16;
    static constexpr int acknowledgedTokenLimit = 4;

    // Forgets every token and a pending refresh: the compressor's references start anew. A loss
    // not yet repaired stays: only a fresh start ends it.
    void forget();

    // A frame the compressor may later repair from, once the viewer has it; `freshStart` when it
    // predicts from none of the frames before it that the viewer might lack.
    void recordToken(quint64 pts, qint64 token, bool freshStart);
    // The viewer holds every frame up to `pts`.
    void acknowledge(quint64 pts);
    // The frame of `pts` never reached the viewer.
    void lose(quint64 pts);
    // The acknowledged tokens a repair could start from; empty without parameter sets, which a
    // viewer that lost its stream needs as well.
    QList<qint64> recoverableTokens() const;

    bool wantLTRRefresh() const;
    void setWantLTRRefresh(bool want);

    // Moves a pending refresh (unless the frame is a key frame anyway) and the acknowledgements
    // the compressor has not yet seen into a frame's options.
    void takeInto(FrameOptions& options);
    // Puts back what a frame that never reached the compressor took, ahead of anything newer.
    void giveBack(const FrameOptions& options);

    QByteArray parameterSets() const;
    void clearParameterSets();
    // Keeps a key frame's parameter sets when it has any that differ; returns the sets now kept.
    QByteArray updateParameterSets(const QByteArray& collected);

private:
    struct PendingToken {
        quint64 pts;
        qint64 token;
    };

    mutable QMutex ltrLock_;
    QByteArray parameterSets_;
    QList<PendingToken> tokenChoXacNhan_;
    QList<qint64> tokenDaXacNhan_;
    QList<qint64> tokenCanBaoChoBoMaHoa_;
    bool wantLTRRefresh_ = false;
    // A frame was lost since the last fresh start: the frames recorded since predict from it.
    bool broken_ = false;
};

} // namespace ryn
