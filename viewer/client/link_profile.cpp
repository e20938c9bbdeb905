/*
 * Builds the link profile sent to the host from the quality mode, the view width, HEVC decoder
 * support, the icons held and the local-cursor preference; squeeze and fec are always on.
 */
#include "viewer/client/link_profile.h"

#include "base/user_defaults.h"
#include "protocol/store/icon_cache.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ryn {

LinkProfile ViewerLinkProfile::current(const QString& mode, int viewWidth, IconCache& icons,
                                       const UserDefaults& defaults)
{
    LinkProfile profile;
    profile.mode = mode;
    profile.hevc = decodesHevc();
    profile.squeeze = true;
    const QStringList held = icons.thuTu();
    // Keeps the last maxIconHave names of thuTu. With 450 held, entries 150 to 449 are sent.
    profile.iconDaCo = held.mid(std::max<qsizetype>(0, held.size() - maxIconHave));
    // The stored flag is inverted: true under localCursorKey turns localCursor off.
    profile.localCursor = !defaults.boolValue(localCursorKey);
    profile.fec = true;
    profile.beRongXem = viewWidth;
    return profile;
}

bool ViewerLinkProfile::decodesHevc()
{
    // The static is set on the first call, so the decoder library is asked only once.
    static const bool hevc = avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr;
    return hevc;
}

} // namespace ryn
