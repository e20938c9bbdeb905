#pragma once

#include <QString>

#include <optional>

namespace ryn {

// The report, every 2 s, of frames dropped because the path was congested, and the repair the
// viewer then needs: its picture is missing frames it would have predicted from. The repair waits
// until the queue has drained, or it would be dropped in turn.
struct CongestionReport {
    static constexpr qint64 repairBelowQueuedBytes = 150000;

    enum class Repair {
        none,
        // A frame predicted from a reference the viewer acknowledged.
        ltrRefresh,
        keyFrame,
    };

    QString note;
    Repair repair = Repair::none;

    // Nothing when no frame was dropped.
    static std::optional<CongestionReport> make(qint64 droppedFrames, qint64 queuedBytes, qint64 currentBitrate,
                                                bool canRecoverWithLTR);
};

} // namespace ryn
