/*
 * Maps quality modes to raw strings and back. The reverse lookup searches allQualityModes through
 * rawValue, so both directions use the same strings.
 */
#include "viewer/client/quality_mode.h"

namespace ryn {

QString rawValue(QualityMode mode)
{
    switch (mode) {
    case QualityMode::high:
        return QStringLiteral("high");
    case QualityMode::saver:
        return QStringLiteral("saver");
    case QualityMode::automatic:
        // automatic uses the fallback return, giving "auto".
        break;
    }
    return QStringLiteral("auto");
}

std::optional<QualityMode> qualityModeFromRawValue(QStringView raw)
{
    for (QualityMode mode : allQualityModes) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

} // namespace ryn
