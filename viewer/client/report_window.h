#pragma once

#include "protocol/session/picture_rate.h"

#include <QByteArray>

#include <optional>

namespace ryn {

// The viewer's account of its link between two `clientStats` reports: frames that became pictures
// and frames the path lost. Used on the client's receive queue only.
class ReportWindow {
public:
    // A window that starts `now` (media time, seconds).
    explicit ReportWindow(double now) : rate_(now) {}

    // A frame the host captured at `capturedAt` (its clock, seconds) at `captureFps` a second,
    // come `now`.
    void countFrame(double capturedAt, double captureFps, double now)
    {
        ++received_;
        rate_.count(capturedAt, captureFps, now);
    }
    void countLost(int frames) { lost_ += frames; }

    // The `clientStats` payload for the window that ends now, with the window's counts, so that
    // the host can tell a window too small for its loss to mean anything; a new window begins.
    // Nothing when there is nothing to tell yet: no frame and no round trip measured.
    std::optional<QByteArray> close(double now, double rttMs, double jitterMs, quint64 pts);

private:
    PictureRate rate_;
    qint64 received_ = 0;
    qint64 lost_ = 0;
};

} // namespace ryn
