/*
 * Turns measured jitter into a hold time in seconds for each mode. nhay holds nothing, and muot
 * holds twice the jitter up to 120 ms. tuDong holds 1.25 times the jitter up to 50 ms, with a
 * start threshold above the keep threshold so buffering does not flicker on and off.
 */
#include "viewer/client/bo_dem_jitter.h"

#include <algorithm>
#include <cmath>

namespace ryn::BoDemJitter {

namespace {

struct Thresholds {
    static constexpr double startMs = 15;
    static constexpr double keepMs = 10;
    static constexpr double automaticFactor = 1.25;
    static constexpr double automaticCapMs = 50;
    static constexpr double smoothFactor = 2;
    static constexpr double smoothCapMs = 120;
};

} // namespace

QString rawValue(CheDo cheDo)
{
    switch (cheDo) {
    case CheDo::nhay:
        return QStringLiteral("nhay");
    case CheDo::muot:
        return QStringLiteral("muot");
    case CheDo::tuDong:
        break;
    }
    return QStringLiteral("tuDong");
}

std::optional<CheDo> cheDoFromRawValue(QStringView raw)
{
    for (CheDo cheDo : allCheDo) {
        if (raw == rawValue(cheDo))
            return cheDo;
    }
    return std::nullopt;
}

double delay(CheDo cheDo, bool buffering, double jitterMs)
{
    if (!std::isfinite(jitterMs) || jitterMs <= 0)
        return 0;
    switch (cheDo) {
    case CheDo::nhay:
        return 0;
    case CheDo::tuDong: {
        // Between 10 and 15 ms the previous state decides: 12 ms keeps an existing hold going but
        // does not start one.
        const bool warranted = buffering ? jitterMs >= Thresholds::keepMs : jitterMs > Thresholds::startMs;
        return warranted ? std::min(jitterMs * Thresholds::automaticFactor, Thresholds::automaticCapMs) / 1000 : 0;
    }
    case CheDo::muot:
        return std::min(jitterMs * Thresholds::smoothFactor, Thresholds::smoothCapMs) / 1000;
    }
    return 0;
}

} // namespace ryn::BoDemJitter
