#include "host/server/adaptation/bitrate_ceiling.h"

#include "base/whole_part.h"
#include "host/server/adaptation/so_lieu_may_khach.h"

#include <algorithm>
#include <cmath>

namespace ryn {

BitrateCeiling::BitrateCeiling(BitrateCeilingTimes times)
    : times_(times)
{
}

bool BitrateCeiling::relayBound(bool coiNhuQuaMayChuDeKiem, bool connectionIsRelayConnection, bool directPipeHealthy)
{
    return coiNhuQuaMayChuDeKiem || (connectionIsRelayConnection && !directPipeHealthy);
}

double BitrateCeiling::dirtyFraction(std::optional<double> vungDoiDeKiem, const QList<double>& vungDoiGanNhat)
{
    if (vungDoiDeKiem)
        return *vungDoiDeKiem;
    if (vungDoiGanNhat.isEmpty())
        return 1.0;
    return *std::max_element(vungDoiGanNhat.begin(), vungDoiGanNhat.end());
}

qint64 BitrateCeiling::linkCap(qint64 bitrateCap, qint64 tranRelay, bool relayBound)
{
    return tranRelay >= 1 && relayBound ? std::min(tranRelay, bitrateCap) : bitrateCap;
}

std::optional<qint64> BitrateCeiling::quietCap(qint64 linkCap, double dirtyFraction, double now)
{
    if (dirtyFraction >= motionFraction) {
        lucDongCuoi_ = now;
        largestStillFraction_ = 0;
    }
    if (now - lucDongCuoi_ < times_.quietAfterSeconds)
        return std::nullopt;
    largestStillFraction_ = std::max(largestStillFraction_, dirtyFraction);
    return SoLieuMayKhach::quietScreenCap(linkCap, largestStillFraction_);
}

std::optional<BitrateCeiling::RateChange> BitrateCeiling::lowerToCap(qint64 currentBitrate, qint64 cap,
                                                                     qint64 tranRelay)
{
    if (currentBitrate <= cap)
        return std::nullopt;
    const QString reason =
        tranRelay >= 1 && cap <= tranRelay ? QStringLiteral("hạn mức máy chủ") : QStringLiteral("mức chất lượng đang chọn");
    return RateChange {cap, QStringLiteral("hạ tốc độ theo %1: %2 → %3 kbps")
                                .arg(reason)
                                .arg(currentBitrate / 1000)
                                .arg(cap / 1000)};
}

qint64 BitrateCeiling::rateFloor(qint64 cap)
{
    return std::clamp(cap / 4, lowestFloor, highestFloor);
}

std::optional<BitrateCeiling::RateChange> BitrateCeiling::followRisingCap(qint64 tranNhipTruoc, qint64 cap,
                                                                          qint64 currentBitrate,
                                                                          std::optional<double> loss,
                                                                          std::optional<double> queueingMs)
{
    const bool cleanLink = (!loss || *loss < 0.02) && (!queueingMs || *queueingMs < 150.0);
    if (tranNhipTruoc <= 0 || tranNhipTruoc >= cap || !cleanLink)
        return std::nullopt;
    const qint64 target = std::min(cap, wholePart(double(cap) / double(tranNhipTruoc) * double(currentBitrate)));
    if (target <= currentBitrate)
        return std::nullopt;
    return RateChange {target, QStringLiteral("trần nới %1 → %2 kbps (có chuyển động) → tốc độ %3 → %4")
                                   .arg(tranNhipTruoc / 1000)
                                   .arg(cap / 1000)
                                   .arg(currentBitrate / 1000)
                                   .arg(target / 1000)};
}

qint64 BitrateCeiling::riseWithinUse(qint64 current, qint64 next, std::optional<qint64> sentBitrate, double headroom)
{
    if (next <= current || !sentBitrate)
        return next;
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
