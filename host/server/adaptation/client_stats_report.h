#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ryn {

// One `clientStats` report of the viewer, as the host reads it: a JSON object sent twice a second.
// Every key is optional; a missing key, or one of another type, reads as 0.
struct ClientStatsReport {
    double rtt = 0;    // round trip, ms
    double jitter = 0; // arrival jitter, ms
    double loss = 0;   // frames lost in the report window, 0..1
    double fps = 0;    // frames received per second
    // Capture time (µs) of the newest frame received; reference frames up to it are acknowledged.
    quint64 pts = 0;
    qint64 nhan = 0;   // frames received in the report window
    qint64 mat = 0;    // frames lost in the report window
    double giu = 0;    // how long the viewer holds frames before showing them, ms
    double dau = 0;    // ms from the end of the handshake to the viewer's first picture
    qint64 hangdoi = 0; // bytes queued at the viewer

    enum class Failure {
        notJson,   // the JSON parser refused the payload
        notObject, // valid JSON, but not an object
    };

    // The loss the adaptation may trust. A window of 1 to 9 frames is too small to say anything, so
    // its loss counts as 0; `note` then holds the log line when frames were lost in it.
    struct WindowLoss {
        double loss = 0;
        QString note;
    };
    WindowLoss windowLoss() const;
};

struct ParsedClientStats {
    std::optional<ClientStatsReport::Failure> failure;
    ClientStatsReport report;
};

ParsedClientStats parseClientStats(QByteArrayView payload);

} // namespace ryn
