#pragma once

#include "protocol/store/user_text.h"

#include <QList>
#include <QSizeF>

#include <atomic>
#include <optional>

namespace ryn {

// The remote screen window's statistics line: picture size, frame rate, received data rate and
// round-trip time, each a figure of its own, so that a bar short of room leaves one out whole
// rather than cutting it. The receive path counts frames and bytes from its queue; the main thread
// refreshes the line after a shown frame, at most every 2 s, so it keeps its last text while no
// frames come.
class StatsLine {
public:
    static constexpr double refreshSeconds = 2.0;

    // `now`: the media time the counting starts from.
    explicit StatsLine(double now) : lastReport_(now) {}

    void countFrame() { frames_.fetch_add(1, std::memory_order_relaxed); }
    void countBytes(qint64 bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }

    // The new figures, in that order, when at least 2 s have passed since the last ones, and a new
    // count begins; nothing otherwise.
    std::optional<QList<UserText>> refresh(double now, QSizeF pictureSize, double rttMs);
    // A new count begins at `now`, what was counted before forgotten.
    void restart(double now);

private:
    std::atomic<qint64> frames_ = 0;
    std::atomic<qint64> bytes_ = 0;
    // Main thread only.
    double lastReport_;
};

} // namespace ryn
