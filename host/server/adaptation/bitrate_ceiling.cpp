/*
 * Computes the bit-rate ceilings that the server-side adaptation works within, and the steps that
 * move a rate toward them. The static helpers keep no state: relayBound and linkCap give the
 * link's ceiling, lowerToCap and followRisingCap turn a change in that ceiling into a RateChange
 * with its log line, and rateFloor, riseWithinUse and stepNote bound and report single adaptation
 * steps. Only quietCap keeps state between calls: the time of the last motion and the largest
 * fraction seen since the screen went still. That state carries from call to call, so every call
 * must use the same clock.
 */
#include "host/server/adaptation/bitrate_ceiling.h"

#include "base/whole_part.h"
#include "host/server/adaptation/bitrate_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ryn {

namespace {

// The still screen's ceiling, by the largest dirty fraction: below `belowFraction`, that share of
// the link's ceiling.
struct QuietShare {
    // Exclusive upper bound. Rows are tried in order, so each row's bound must be above the one
    // before it.
    double belowFraction;
    qint64 numerator;
    qint64 denominator;
};

// The first row whose bound is above the fraction wins. At motionFraction and above no row
// matches, and quietScreenCap keeps the whole cap.
constexpr std::array<QuietShare, 3> quietShares {{
    {0.005, 1, 8},
    {0.03, 1, 3},
    {BitrateCeiling::motionFraction, 2, 3},
}};

} // namespace

BitrateCeiling::BitrateCeiling(BitrateCeilingTimes times)
    : times_(times)
{
}

bool BitrateCeiling::relayBound(bool everySessionRelayed, bool connectionIsRelayConnection, bool directPipeHealthy)
{
    return everySessionRelayed || (connectionIsRelayConnection && !directPipeHealthy);
}

double BitrateCeiling::dirtyFraction(std::optional<double> stoodIn, const QList<double>& vungDoiGanNhat)
{
    // A stood-in value wins even when samples exist: stoodIn 0.003 with samples {0.5} gives 0.003.
    if (stoodIn)
        return *stoodIn;
    if (vungDoiGanNhat.isEmpty())
        return 1.0;
    // Taking the largest sample means one busy frame among quiet ones decides. Samples {0.01, 0.4,
    // 0.02} give 0.4, which counts as motion.
    return *std::max_element(vungDoiGanNhat.begin(), vungDoiGanNhat.end());
}

qint64 BitrateCeiling::linkCap(qint64 bitrateCap, qint64 tranRelay, bool relayBound)
{
    // A tranRelay below 1 means there is no relay limit. The min stops a relay limit that is above
    // the preset from raising the ceiling: a preset of 3000000 with a relay limit of 9000000 stays
    // at 3000000.
    return tranRelay >= 1 && relayBound ? std::min(tranRelay, bitrateCap) : bitrateCap;
}

std::optional<qint64> BitrateCeiling::quietCap(qint64 linkCap, double dirtyFraction, double now)
{
    // Motion restarts the still period. The stamp moves to now and the running maximum is cleared,
    // so the next still period is judged only by its own changes.
    if (dirtyFraction >= motionFraction) {
        lucDongCuoi_ = now;
        largestStillFraction_ = 0;
    }
    // This return comes before the maximum is updated, so fractions seen during the wait never
    // enter it. With quietAfterSeconds 4 and motion at 10, a call at 13.9 returns nothing and one
    // at 14 is quiet. lucDongCuoi_ starts at the lowest double, so a screen with no motion yet is
    // quiet on the first call.
    if (now - lucDongCuoi_ < times_.quietAfterSeconds)
        return std::nullopt;
    largestStillFraction_ = std::max(largestStillFraction_, dirtyFraction);
    return quietScreenCap(linkCap, largestStillFraction_);
}

qint64 BitrateCeiling::quietScreenCap(qint64 cap, double dirtyFraction)
{
    const auto share = std::find_if(quietShares.begin(), quietShares.end(),
                                    [&](const QuietShare& row) { return dirtyFraction < row.belowFraction; });
    // A NaN fraction fails every comparison in find_if and also fails isfinite. A negative
    // fraction would match the first row, so it is excluded explicitly. Both cases keep the whole
    // cap.
    const bool scaled = std::isfinite(dirtyFraction) && dirtyFraction >= 0 && share != quietShares.end();
    // cap × numerator / denominator without forming cap × numerator.
    const qint64 ceiling = scaled ? cap / share->denominator * share->numerator
                                        + cap % share->denominator * share->numerator / share->denominator
                                  : cap;
    // This also lifts caps that are already small: the tests expect an eighth of 1200000, and a
    // 200000 cap, to come out at 300000.
    return std::max(ceiling, BitrateRules::lowestBitrate);
}

std::optional<BitrateCeiling::RateChange> BitrateCeiling::lowerToCap(qint64 linkBitsPerSecond, qint64 cap,
                                                                     qint64 tranRelay)
{
    if (linkBitsPerSecond <= cap)
        return std::nullopt;
    const QString reason =
        tranRelay >= 1 && cap <= tranRelay ? QStringLiteral("hạn mức máy chủ") : QStringLiteral("mức chất lượng đang chọn");
    return RateChange {cap, QStringLiteral("hạ tốc độ theo %1: %2 → %3 kbps")
                                .arg(reason)
                                .arg(linkBitsPerSecond / 1000)
                                .arg(cap / 1000)};
}

qint64 BitrateCeiling::rateFloor(qint64 cap)
{
    // Integer division rounds down: 2000003 gives 500000. clamp needs lowestBitrate to be no
    // greater than highestFloor.
    return std::clamp(cap / 4, BitrateRules::lowestBitrate, highestFloor);
}

std::optional<BitrateCeiling::RateChange> BitrateCeiling::followRisingCap(qint64 tranNhipTruoc, qint64 cap,
                                                                          qint64 linkBitsPerSecond,
                                                                          std::optional<double> loss,
                                                                          std::optional<double> queueingMs)
{
    // A previous cap at or below 0 marks the first tick, which only records it. A cap that fell or
    // stayed the same, or a link with loss or queueing, gives nothing.
    if (tranNhipTruoc <= 0 || tranNhipTruoc >= cap || !BitrateRules::cleanLink(loss, queueingMs))
        return std::nullopt;
    // The rate grows by the cap's growth ratio, computed in doubles so that cap × rate is never
    // formed in integers. From 1000000 to 3000000 with a rate of 900000 this gives 2700000. A rate
    // of 1500000 would give 4500000, which min brings down to 3000000.
    const qint64 target = std::min(cap, wholePart(double(cap) / double(tranNhipTruoc) * double(linkBitsPerSecond)));
    if (target <= linkBitsPerSecond)
        return std::nullopt;
    return RateChange {target, QStringLiteral("trần nới %1 → %2 kbps (có chuyển động) → tốc độ %3 → %4")
                                   .arg(tranNhipTruoc / 1000)
                                   .arg(cap / 1000)
                                   .arg(linkBitsPerSecond / 1000)
                                   .arg(target / 1000)};
}

qint64 BitrateCeiling::riseWithinUse(qint64 current, qint64 next, std::optional<qint64> sentBitrate, double headroom)
{
    // Cuts, holds and unknown use pass through unchanged.
    if (next <= current || !sentBitrate)
        return next;
    // With current 2000000, next 2160000, sent 1400000 and headroom 1.5, min gives 2100000. With
    // sent 800000 the limit is 1200000, and max holds the rate at 2000000, so a rise never turns
    // into a cut.
    return std::max(current, std::min(next, wholePart(double(*sentBitrate) * headroom)));
}

QString BitrateCeiling::stepNote(const QString& source, const QString& why, qint64 next, qint64 current)
{
    // In floating point: the difference of two extreme rates would overflow.
    if (why.isEmpty() || !(std::abs(double(next) - double(current)) * 5 > double(current)))
        return {};
    return QStringLiteral("điều tiết (%1): %2 → %3 kbps (từ %4)")
        .arg(source, why, QString::number(next / 1000), QString::number(current / 1000));
}

} // namespace ryn
