#include "viewer/client/link_profile.h"

#include "base/user_defaults.h"
#include "protocol/store/icon_cache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ryn {

ViewerLinkProfile ViewerLinkProfile::current(const QString& mode, int viewWidth, IconCache& icons,
                                             const UserDefaults& defaults)
{
    ViewerLinkProfile profile;
    profile.mode = mode;
    profile.hevc = decodesHevc();
    const QStringList held = icons.thuTu();
    profile.iconHave = held.mid(std::max<qsizetype>(0, held.size() - maxIconHave));
    profile.localCursor = !defaults.boolValue(localCursorKey);
    profile.viewWidth = viewWidth;
    return profile;
}

QByteArray ViewerLinkProfile::toJson() const
{
    const QJsonObject object{
        {"cell", cell},
        {"constrained", constrained},
        {"mode", mode},
        {"hevc", hevc},
        {"squeeze", true},
        {"fec", true},
        {"iconHave", QJsonArray::fromStringList(iconHave)},
        {"localCursor", localCursor},
        {"viewWidth", viewWidth},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool ViewerLinkProfile::decodesHevc()
{
    static const bool hevc = avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr;
    return hevc;
}

} // namespace ryn
