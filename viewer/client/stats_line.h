#pragma once

#include "protocol/session/picture_rate.h"
#include "protocol/store/user_text.h"

#include <QList>
#include <QMutex>
#include <QSizeF>

#include <atomic>
#include <optional>

namespace ryn {

// The remote screen window's statistics line: picture size, frame rate, received data rate and
// round-trip time, each a figure of its own, so that a bar short of room leaves one out whole
// rather than cutting it. The receive path counts frames and bytes from its queue; the main thread
// refreshes the line after a shown frame, at most every 2 s, so it keeps its last text while no
// frames come; a picture of another size is told at once, with the rates counted last. The frame
// rate counts by the host's capture times (PictureRate), never above the capture's.
class StatsLine {
public:
    static constexpr double refreshSeconds = 2.0;

    // `now`: the media time the counting starts from.
    explicit StatsLine(double now) : lastReport_(now), frames_(now) {}

    // A frame the host captured at `capturedAt` (its clock, seconds) at `captureFps` a second,
    // come `now`.
    void countFrame(double capturedAt, double captureFps, double now);
    void countBytes(qint64 bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }

    // The new figures, in that order, when at least 2 s have passed since the last ones, and a new
    // count begins; when the picture's size is not the one the last figures told, the figures with
    // the new size; nothing otherwise.
    std::optional<QList<UserText>> refresh(double now, QSizeF pictureSize, double rttMs);
    // A new count begins at `now`, what was counted before forgotten.
    void restart(double now);

private:
    // Main thread only: when the count began, and the last line's rates and size.
    double lastReport_;
    struct Told {
        double fps = 0;
        double kilobytesPerSecond = 0;
        QSizeF pictureSize;
    };
    std::optional<Told> told_;
    // Counted on the receive queue, read on the main thread.
    QMutex framesLock_;
    PictureRate frames_;
    std::atomic<qint64> bytes_ = 0;
};

} // namespace ryn
