/*
 * Keeps the viewer's latest stats report and derives link figures from it under one mutex.
 * `record` adds round-trip samples to a deque bounded by age and count. It also adds delivery
 * counter readings to a window and stores the latest jitter, loss, frame rate and receive time.
 * Queueing delays come from the samples less the least round trip in the window; bit rates come
 * from the first and last delivery readings. The `*Locked` helpers take no lock and are called
 * from methods that already hold `khoa_`.
 */
#include "host/server/adaptation/so_lieu_may_khach.h"

#include "base/whole_part.h"
#include "host/server/adaptation/window_loss.h"

#include <algorithm>
#include <vector>

namespace ryn {

namespace {

// Negative and NaN figures read as 0.
double nonNegative(double value)
{
    // NaN fails the comparison, so it also reads as 0.
    return value > 0 ? value : 0;
}

double fraction(double value)
{
    return std::min(nonNegative(value), 1.0);
}

} // namespace

SoLieuMayKhach::SoLieuMayKhach(SoLieuMayKhachTimes times)
    : times_(times)
{
}

QString SoLieuMayKhach::record(const ClientStatsReport& report, double now, std::optional<Delivery> delivery)
{
    QMutexLocker lock(&khoa_);
    // Uses the seconds since the previous report, or none on the first report, so `nhanLuc_` is
    // updated only at the end.
    const WindowLoss windowLoss =
        WindowLoss::of(report, nhanLuc_ ? std::optional(now - *nhanLuc_) : std::nullopt);
    // Round trips outside (0, `rttLimitMs`) leave the samples and `rttMoiNhat_` as they were,
    // while the report's other figures still count.
    if (report.rtt > 0 && report.rtt < rttLimitMs) {
        rttMoiNhat_ = report.rtt;
        mau_.push_back({report.rtt, now});
        // Samples are trimmed by age first, then by count, dropping the oldest.
        while (!mau_.empty() && mau_.front().luc < now - times_.sampleWindowSeconds)
            mau_.pop_front();
        while (mau_.size() > sampleLimit)
            mau_.pop_front();
    }
    if (delivery) {
        delivered_.push_back({now, *delivery});
        // The oldest kept is the one at the window's start.
        while (delivered_.size() > 2 && now - delivered_[1].luc >= times_.deliveryWindowSeconds)
            delivered_.pop_front();
    }
    jitterMs_ = nonNegative(report.jitter);
    lossMoiNhat_ = fraction(windowLoss.loss);
    fpsNhan_ = nonNegative(report.fps);
    nhanLuc_ = now;
    return windowLoss.note;
}

void SoLieuMayKhach::clear()
{
    QMutexLocker lock(&khoa_);
    mau_.clear();
    delivered_.clear();
    rttMoiNhat_.reset();
    jitterMs_ = 0;
    lossMoiNhat_.reset();
    fpsNhan_ = 0;
    nhanLuc_.reset();
}

std::optional<LinkFigures> SoLieuMayKhach::freshFigures(double now) const
{
    QMutexLocker lock(&khoa_);
    // Gives nothing if no report is recent enough or no round trip was sampled. The delivered and
    // sent rates come from the same window, each from its own counter.
    if (!nhanLuc_ || now - *nhanLuc_ > times_.freshSeconds)
        return std::nullopt;
    const std::optional<double> queueing = queueingDelayLocked();
    if (!queueing)
        return std::nullopt;
    return LinkFigures {queueing,
                        lossMoiNhat_,
                        jitterMs_,
                        std::nullopt,
                        BitrateRules::queueLimitBytes,
                        standingQueueingDelayLocked(),
                        bitsPerSecondLocked(&Delivery::deliveredBytes),
                        bitsPerSecondLocked(&Delivery::sentBytes)};
}

std::optional<double> SoLieuMayKhach::standingQueueingDelay() const
{
    QMutexLocker lock(&khoa_);
    return standingQueueingDelayLocked();
}

std::optional<qint64> SoLieuMayKhach::deliveredBitsPerSecond() const
{
    QMutexLocker lock(&khoa_);
    return bitsPerSecondLocked(&Delivery::deliveredBytes);
}

std::optional<double> SoLieuMayKhach::minRtt() const
{
    QMutexLocker lock(&khoa_);
    return minRttLocked();
}

std::optional<double> SoLieuMayKhach::queueingDelay() const
{
    QMutexLocker lock(&khoa_);
    return queueingDelayLocked();
}

std::optional<double> SoLieuMayKhach::minRttLocked() const
{
    if (mau_.empty())
        return std::nullopt;
    return std::min_element(mau_.begin(), mau_.end(), [](const Mau& a, const Mau& b) { return a.rtt < b.rtt; })->rtt;
}

std::optional<double> SoLieuMayKhach::queueingDelayLocked() const
{
    if (mau_.empty())
        return std::nullopt;
    // Takes the median of up to `medianSamples` newest round trips; an even count averages the
    // middle two. For example, 50, 60, 80 and 90 give 70, and with a least of 50 the delay is 20.
    const size_t count = std::min(mau_.size(), size_t(medianSamples));
    std::vector<double> newest;
    for (auto it = mau_.end() - qint64(count); it != mau_.end(); ++it)
        newest.push_back(it->rtt);
    std::sort(newest.begin(), newest.end());
    const size_t middle = count / 2;
    const double median = count % 2 ? newest[middle] : (newest[middle - 1] + newest[middle]) / 2;
    // `mau_` is not empty here, so `minRttLocked` has a value.
    return std::max(median - *minRttLocked(), 0.0);
}

std::optional<double> SoLieuMayKhach::standingQueueingDelayLocked() const
{
    if (mau_.empty())
        return std::nullopt;
    // Takes the least of the newest `standingSamples`, so a queue counts only if every one of them
    // shows it. For example, 120, 140 and 130 over a least of 50 give 70.
    const size_t count = std::min(mau_.size(), size_t(standingSamples));
    const auto least = std::min_element(mau_.end() - qint64(count), mau_.end(),
                                        [](const Mau& a, const Mau& b) { return a.rtt < b.rtt; });
    return std::max(least->rtt - *minRttLocked(), 0.0);
}

// Counts that fall (a new guest's frames counted from nothing) tell nothing.
std::optional<qint64> SoLieuMayKhach::bitsPerSecondLocked(qint64 Delivery::*count) const
{
    if (delivered_.size() < 2)
        return std::nullopt;
    const double seconds = delivered_.back().luc - delivered_.front().luc;
    const qint64 bytes = delivered_.back().bytes.*count - delivered_.front().bytes.*count;
    // Needs readings at least `minimumDeliverySeconds` apart. For example, 250,000 bytes over 1 s
    // give 2,000,000 bit/s.
    if (!(seconds >= minimumDeliverySeconds) || bytes < 0)
        return std::nullopt;
    return wholePart(double(bytes) * 8 / seconds);
}

std::optional<double> SoLieuMayKhach::peakQueueingDelay(double now, double seconds) const
{
    QMutexLocker lock(&khoa_);
    std::optional<double> peak;
    // Only samples newer than `now - seconds` count, but the least round trip comes from the whole
    // kept window.
    for (const Mau& sample : mau_)
        if (sample.luc > now - seconds)
            peak = std::max(peak.value_or(sample.rtt), sample.rtt);
    if (!peak)
        return std::nullopt;
    return std::max(*peak - *minRttLocked(), 0.0);
}

std::optional<double> SoLieuMayKhach::rttMoiNhat() const
{
    QMutexLocker lock(&khoa_);
    return rttMoiNhat_;
}

double SoLieuMayKhach::jitterMs() const
{
    QMutexLocker lock(&khoa_);
    return jitterMs_;
}

std::optional<double> SoLieuMayKhach::lossMoiNhat() const
{
    QMutexLocker lock(&khoa_);
    return lossMoiNhat_;
}

double SoLieuMayKhach::fpsNhan() const
{
    QMutexLocker lock(&khoa_);
    return fpsNhan_;
}

// Gives none before any report and after `clear`.
std::optional<double> SoLieuMayKhach::nhanLuc() const
{
    QMutexLocker lock(&khoa_);
    return nhanLuc_;
}

} // namespace ryn
