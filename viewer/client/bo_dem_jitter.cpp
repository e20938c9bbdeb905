#include "viewer/client/bo_dem_jitter.h"

namespace ryn::BoDemJitter {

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

} // namespace ryn::BoDemJitter
