#pragma once

#include "protocol/session/client_stats_report.h"
#include "host/server/adaptation/link_figures.h"

#include <QMutex>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

namespace ryn {

struct SoLieuMayKhachTimes {
    // Round-trip samples older than this are forgotten.
    double sampleWindowSeconds = 30.0;
    // A report older than this no longer steers the bit rate.
    double freshSeconds = 3.0;
    // What the path delivered is judged over this long.
    double deliveryWindowSeconds = 3.0;
};

// The link figures the current guest's viewer reports, a history of its round-trip times from which
// the queueing delay is judged, and the pure decisions the adaptation tick takes from such figures.
// Times are seconds on one clock the caller chooses (the server passes the monotonic clock). Every
// member takes the lock; the tick and the report handler may run on different threads.
class SoLieuMayKhach {
public:
    struct Mau {
        double rtt = 0; // ms
        double luc = 0; // when it was stored
    };

    static constexpr int sampleLimit = 240;
    // Round trips at or above this are taken for a broken measurement.
    static constexpr double rttLimitMs = 60000;
    static constexpr qint64 queueLimitBytes = 300000;
    // A local queue below this counts as empty.
    static constexpr qint64 emptyQueueBytes = 40000;
    // Queueing up to this much leaves the path clear: 40 ms, or half again the jitter up to 90 ms.
    static double clearBandMs(double jitterMs);
    // Samples the queueing delay's median is taken over, and the standing queue's least.
    static constexpr int medianSamples = 8;
    static constexpr int standingSamples = 2;
    // Reports less far apart than this tell no delivered rate: a frame more or less in between would
    // swing it.
    static constexpr double minimumDeliverySeconds = 1.5;

    explicit SoLieuMayKhach(SoLieuMayKhachTimes times = {});

    // Stores one report received at `now`: its loss through the small-window rule (`WindowLoss`,
    // over the time since the previous report), its round trip when plausible, its jitter and frame
    // rate made non-negative, and the bytes delivered through the newest frame it names
    // (`DeliveryLedger::through`) when known. Returns the small-window rule's log line, or an empty
    // text.
    QString record(const ClientStatsReport& report, double now, std::optional<qint64> deliveredBytes = std::nullopt);
    // Forgets every figure, so that a new guest starts from its own reports.
    void clear();

    // The figures of a report at most `freshSeconds` old that carries a queueing delay.
    std::optional<LinkFigures> freshFigures(double now) const;
    // The least of the newest round trips above the lowest of the window, at least 0.
    std::optional<double> standingQueueingDelay() const;
    // The bytes delivered over the last `deliveryWindowSeconds` of reports, as bit/s; nothing
    // before reports a second apart tell it.
    std::optional<qint64> deliveredBitsPerSecond() const;
    std::optional<double> minRtt() const;
    // The median of the newest samples above the lowest round trip of the window, at least 0.
    std::optional<double> queueingDelay() const;
    // The highest round trip stored in the last `seconds` before `now` above the lowest of the
    // window, at least 0: the queue a key frame left on the way, which the median passes over.
    std::optional<double> peakQueueingDelay(double now, double seconds) const;

    std::optional<double> rttMoiNhat() const;
    double jitterMs() const;
    std::optional<double> lossMoiNhat() const;
    double fpsNhan() const;
    std::optional<double> nhanLuc() const;

    // The next bit rate and why, from one set of figures: loss or a long queue cut it (by 15 %, or
    // 40 % when severe), a clear path raises it by 8 %, anything between holds it. A changed rate is
    // kept within floor and cap (the cap wins); a held one is returned as it came, with an empty text.
    static std::pair<qint64, QString> bitrateStep(qint64 current, qint64 cap, qint64 floor, const LinkFigures& figures);
    // The ceiling for a screen that has stopped changing, by the largest recent dirty fraction;
    // never lowered below `quietFloor`.
    static qint64 quietScreenCap(qint64 cap, double dirtyFraction);
    static constexpr qint64 quietFloor = 300000;
    // The capture width for a bit rate: down at once, up only with 30 % headroom over the row's rate.
    static qint64 widthForBitrate(qint64 bitrate, qint64 maxWidth, qint64 currentWidth);

private:
    std::optional<double> minRttLocked() const;
    std::optional<double> queueingDelayLocked() const;
    std::optional<double> standingQueueingDelayLocked() const;
    std::optional<qint64> deliveredBitsPerSecondLocked() const;

    struct Delivered {
        double luc = 0;
        qint64 bytes = 0;
    };

    const SoLieuMayKhachTimes times_;
    mutable QMutex khoa_;
    std::deque<Mau> mau_;
    std::deque<Delivered> delivered_;
    std::optional<double> rttMoiNhat_;
    double jitterMs_ = 0;
    std::optional<double> lossMoiNhat_;
    double fpsNhan_ = 0;
    std::optional<double> nhanLuc_;
};

} // namespace ryn
