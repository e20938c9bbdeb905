#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn {

// One `clientStats` report, a JSON object the viewer sends twice a second: how the picture reached
// it in the window since its last report. The viewer writes it and the host reads it. Every key is
// optional: a figure that is missing, or of another type, reads as 0, and a count as absent.
struct ClientStatsReport {
    static constexpr StreamMessage::Type type = StreamMessage::clientStats;
    double rtt = 0;    // round trip, ms
    double jitter = 0; // arrival jitter, ms
    double loss = 0;   // frames lost in the report window, 0..1
    double fps = 0;    // frames received per second
    // Capture time (µs) of the newest frame received; reference frames up to it are acknowledged.
    quint64 pts = 0;
    // Frames received and lost in the report window ("nhan", "mat"): what the loss was counted
    // from, so that the host can tell a window too small to say anything. Absent when not told.
    std::optional<qint64> nhan;
    std::optional<qint64> mat;
    double giu = 0;     // how long the viewer holds frames before showing them, ms
    double dau = 0;     // ms from the end of the handshake to the viewer's first picture
    qint64 hangdoi = 0; // bytes queued at the viewer

    // "rtt", "jitter", "loss", "fps" and "pts" always; the counts when present; "giu", "dau" and
    // "hangdoi" only when they hold a figure.
    QByteArray encode() const;
    // Nothing for a payload that is not JSON, or JSON that is not an object.
    static std::optional<ClientStatsReport> decode(QByteArrayView payload);
};

} // namespace ryn
