/*
 * Builds the dropped-frames note only when at least one frame was dropped. Queued bytes appear in
 * whole KB and the link rate in whole kbps, both by integer division.
 */
#include "host/server/adaptation/congestion_report.h"

namespace ryn {

std::optional<CongestionReport> CongestionReport::make(qint64 droppedFrames, qint64 queuedBytes, qint64 linkBitsPerSecond)
{
    if (droppedFrames <= 0)
        return std::nullopt;
    CongestionReport report;
    report.note = QStringLiteral("bỏ %1 khung vì đường tắc (ùn %2 KB, tốc độ %3 kbps)")
                      .arg(droppedFrames)
                      .arg(queuedBytes / 1024)
                      .arg(linkBitsPerSecond / 1000);
    return report;
}

} // namespace ryn
