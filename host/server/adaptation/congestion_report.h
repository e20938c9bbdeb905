#pragma once

#include <QString>

#include <optional>

namespace ryn {

// The report, every 2 s, of frames dropped because the path was congested. Each was repaired as
// it was dropped (the send path tells the encoder at once, ScreenEncoder::frameLost), from the
// newest frame the viewer holds, while that one is still among the encoder's references.
struct CongestionReport {
    QString note;

    // Nothing when no frame was dropped.
    static std::optional<CongestionReport> make(qint64 droppedFrames, qint64 queuedBytes, qint64 linkBitsPerSecond);
};

} // namespace ryn
