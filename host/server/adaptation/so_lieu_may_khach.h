#pragma once

#include "protocol/session/client_stats_report.h"
#include "host/server/adaptation/link_figures.h"

#include <QMutex>
#include <QString>

#include <deque>
#include <optional>

namespace ryn {

struct SoLieuMayKhachTimes {
    // Round-trip samples older than this are forgotten.
    double sampleWindowSeconds = 30.0;
    // A report older than this no longer steers the bit rate.
    double freshSeconds = 3.0;
    // What the path delivered is judged over this long.
    double deliveryWindowSeconds = 3.0;
};

// The link figures the current guest's viewer reports, and a history of its round-trip times and of
// what it received from which the queueing delay and the delivered rate are judged: the store the
// adaptation tick reads its figures from (BitrateRules decides by them). Times are seconds on one
// clock the caller chooses (the server passes the monotonic clock). Every member takes the lock;
// the tick and the report handler may run on different threads.
class SoLieuMayKhach {
public:
    struct Mau {
        double rtt = 0; // ms
        double luc = 0; // when it was stored
    };

    static constexpr int sampleLimit = 240;
    // Round trips at or above this are taken for a broken measurement.
    static constexpr double rttLimitMs = 60000;
    // Samples the queueing delay's median is taken over, and the standing queue's least.
    static constexpr int medianSamples = 8;
    static constexpr int standingSamples = 2;
    // Reports less far apart than this tell no delivered rate: a frame more or less in between would
    // swing it.
    static constexpr double minimumDeliverySeconds = 1.5;

    // The video bytes through the newest frame a report names (`DeliveryLedger::through`), and all
    // those handed to the path by the time the report came.
    struct Delivery {
        qint64 deliveredBytes = 0;
        qint64 sentBytes = 0;
    };

    explicit SoLieuMayKhach(SoLieuMayKhachTimes times = {});

    // Stores one report received at `now`: its loss through the small-window rule (`WindowLoss`,
    // over the time since the previous report), its round trip when plausible, its jitter and frame
    // rate made non-negative, and what was delivered and sent by then, when known. Returns the
    // small-window rule's log line, or an empty text.
    QString record(const ClientStatsReport& report, double now, std::optional<Delivery> delivery = std::nullopt);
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

private:
    std::optional<double> minRttLocked() const;
    std::optional<double> queueingDelayLocked() const;
    std::optional<double> standingQueueingDelayLocked() const;
    // Over the reports' window: the bytes delivered, or those sent.
    std::optional<qint64> bitsPerSecondLocked(qint64 Delivery::*count) const;

    struct Delivered {
        double luc = 0;
        Delivery bytes;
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
