#pragma once

#include <QString>

#include <optional>

namespace ryn {

// The one-line account of the link that the panel shows and the log keeps: the viewer's figures,
// the rate, and where frames are being lost or held on this side. Built at every adaptation tick
// once the viewer has reported a round trip; every 40th line is also logged (every 10 s).
struct LinkSummary {
    static constexpr qint64 logEvery = 40;

    QString source;              // where the tick's figures came from
    double rttMs = 0;            // the viewer's figures
    double jitterMs = 0;
    std::optional<double> loss;  // 0..1
    double fpsNhan = 0;
    // The capture's rate in force, beside the one received: a line read alone tells whether the
    // pictures came as fast as the capture allows, and which rate a change of the link's verdict left.
    qint64 captureFps = 0;
    qint64 linkBitsPerSecond = 0;   // bit/s
    qint64 soKhungBoViTinh = 0;  // the encoder's counters
    qint64 soKhungBoViNenBan = 0;
    qint64 khungDangNen = 0;
    qint64 soLanNenTruot = 0;
    double giuKhungMs = 0;       // the viewer's holding time and queue
    qint64 hangDoiKhachByte = 0;
    qint64 pendingBytes = 0;     // this side's send queue
    qint64 pendingCount = 0;

    QString text() const;
    // The log line for summary number `demNhipGhiSo` (counted from 1); empty for those not logged.
    static QString logLine(qint64 demNhipGhiSo, const QString& text);
};

} // namespace ryn
