#include "host/server/adaptation/so_lieu_may_khach.h"

#include "base/whole_part.h"
#include "host/server/adaptation/window_loss.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ryn {

namespace {

// Negative and NaN figures read as 0.
double nonNegative(double value)
{
    return value > 0 ? value : 0;
}

double fraction(double value)
{
    return std::min(nonNegative(value), 1.0);
}

struct LadderRow {
    qint64 width;
    qint64 minimumBitrate;
};

constexpr std::array<LadderRow, 6> widthLadder {{
    {3440, 7000000},
    {2560, 4000000},
    {1920, 2500000},
    {1280, 1200000},
    {1024, 600000},
    {800, 0},
}};

} // namespace

SoLieuMayKhach::SoLieuMayKhach(SoLieuMayKhachTimes times)
    : times_(times)
{
}

QString SoLieuMayKhach::record(const ClientStatsReport& report, double now, std::optional<qint64> deliveredBytes)
{
    QMutexLocker lock(&khoa_);
    const WindowLoss windowLoss =
        WindowLoss::of(report, nhanLuc_ ? std::optional(now - *nhanLuc_) : std::nullopt);
    if (report.rtt > 0 && report.rtt < rttLimitMs) {
        rttMoiNhat_ = report.rtt;
        mau_.push_back({report.rtt, now});
        while (!mau_.empty() && mau_.front().luc < now - times_.sampleWindowSeconds)
            mau_.pop_front();
        while (mau_.size() > sampleLimit)
            mau_.pop_front();
    }
    if (deliveredBytes) {
        delivered_.push_back({now, *deliveredBytes});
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
    if (!nhanLuc_ || now - *nhanLuc_ > times_.freshSeconds)
        return std::nullopt;
    const std::optional<double> queueing = queueingDelayLocked();
    if (!queueing)
        return std::nullopt;
    return LinkFigures {queueing, lossMoiNhat_, jitterMs_, std::nullopt, queueLimitBytes, standingQueueingDelayLocked(),
                        deliveredBitsPerSecondLocked()};
}

std::optional<double> SoLieuMayKhach::standingQueueingDelay() const
{
    QMutexLocker lock(&khoa_);
    return standingQueueingDelayLocked();
}

std::optional<qint64> SoLieuMayKhach::deliveredBitsPerSecond() const
{
    QMutexLocker lock(&khoa_);
    return deliveredBitsPerSecondLocked();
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
    const size_t count = std::min(mau_.size(), size_t(medianSamples));
    std::vector<double> newest;
    for (auto it = mau_.end() - qint64(count); it != mau_.end(); ++it)
        newest.push_back(it->rtt);
    std::sort(newest.begin(), newest.end());
    const size_t middle = count / 2;
    const double median = count % 2 ? newest[middle] : (newest[middle - 1] + newest[middle]) / 2;
    return std::max(median - *minRttLocked(), 0.0);
}

std::optional<double> SoLieuMayKhach::standingQueueingDelayLocked() const
{
    if (mau_.empty())
        return std::nullopt;
    const size_t count = std::min(mau_.size(), size_t(standingSamples));
    const auto least = std::min_element(mau_.end() - qint64(count), mau_.end(),
                                        [](const Mau& a, const Mau& b) { return a.rtt < b.rtt; });
    return std::max(least->rtt - *minRttLocked(), 0.0);
}

// Counts that fall (a new guest's frames counted from nothing) tell nothing.
std::optional<qint64> SoLieuMayKhach::deliveredBitsPerSecondLocked() const
{
    if (delivered_.size() < 2)
        return std::nullopt;
    const double seconds = delivered_.back().luc - delivered_.front().luc;
    const qint64 bytes = delivered_.back().bytes - delivered_.front().bytes;
    if (!(seconds >= minimumDeliverySeconds) || bytes < 0)
        return std::nullopt;
    return wholePart(double(bytes) * 8 / seconds);
}

std::optional<double> SoLieuMayKhach::peakQueueingDelay(double now, double seconds) const
{
    QMutexLocker lock(&khoa_);
    std::optional<double> peak;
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

std::optional<double> SoLieuMayKhach::nhanLuc() const
{
    QMutexLocker lock(&khoa_);
    return nhanLuc_;
}

std::pair<qint64, QString> SoLieuMayKhach::bitrateStep(qint64 current, qint64 cap, qint64 floor,
                                                       const LinkFigures& figures)
{
    const auto scaled = [&](double factor, const QString& why) {
        const qint64 next = std::min(std::max(wholePart(double(current) * factor), floor), cap);
        return std::pair {next, why};
    };
    const std::pair held {current, QString()};

    if (figures.loss && *figures.loss >= 0.02) {
        const QString why = QString::asprintf("mất %.0f%% khung", *figures.loss * 100);
        return scaled(*figures.loss >= 0.1 ? 0.6 : 0.85, why);
    }
    // A delay that is not a number tells nothing, like a missing one.
    if (!figures.queueingMs || std::isnan(*figures.queueingMs)) {
        if (!figures.queuedBytes)
            return held;
        if (*figures.queuedBytes > figures.queueLimitBytes)
            return scaled(0.85, QStringLiteral("hàng đợi %1 KB").arg(*figures.queuedBytes / 1024));
        if (*figures.queuedBytes < emptyQueueBytes)
            return scaled(1.08, QStringLiteral("hàng đợi trống"));
        return held;
    }
    const double queueing = *figures.queueingMs;
    if (queueing >= 150) {
        const QString why = QStringLiteral("xếp hàng %1 ms").arg(wholePart(queueing));
        return scaled(queueing >= 400 ? 0.6 : 0.85, why);
    }
    if (queueing > clearBandMs(figures.jitterMs))
        return held;
    return scaled(1.08, QStringLiteral("đường rảnh (%1 ms)").arg(wholePart(queueing)));
}

double SoLieuMayKhach::clearBandMs(double jitterMs)
{
    return std::isfinite(jitterMs) && jitterMs > 0 ? std::clamp(1.5 * jitterMs, 40.0, 90.0) : 40.0;
}

qint64 SoLieuMayKhach::quietScreenCap(qint64 cap, double dirtyFraction)
{
    if (!std::isfinite(dirtyFraction) || dirtyFraction < 0 || dirtyFraction >= 0.1)
        return cap;
    qint64 scaled = 0;
    if (dirtyFraction < 0.005)
        scaled = cap / 8;
    else if (dirtyFraction < 0.03)
        scaled = cap / 3;
    else // two thirds, as cap × 2 / 3 without forming cap × 2
        scaled = cap / 3 * 2 + cap % 3 * 2 / 3;
    return std::max(scaled, quietFloor);
}

qint64 SoLieuMayKhach::widthForBitrate(qint64 bitrate, qint64 maxWidth, qint64 currentWidth)
{
    const auto row = std::find_if(widthLadder.begin(), widthLadder.end(), [&](const LadderRow& candidate) {
        return bitrate >= candidate.minimumBitrate && maxWidth >= candidate.width;
    });
    const qint64 target = row != widthLadder.end() ? row->width : std::min(maxWidth, widthLadder.back().width);
    if (currentWidth < 1 || target <= currentWidth)
        return target;
    if (row != widthLadder.end() && bitrate >= wholePart(double(row->minimumBitrate) * 1.3))
        return target;
    return std::min(maxWidth, currentWidth);
}

} // namespace ryn
