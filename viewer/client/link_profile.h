#pragma once

#include "protocol/session/link_profile.h"

#include <QString>

namespace ryn {

class IconCache;
class UserDefaults;

// The link profile this viewer sends the host: its quality mode, what it decodes and holds, how it
// shows the pointer and how wide its view is.
struct ViewerLinkProfile {
    static inline const QString localCursorKey = QStringLiteral("ryndo.hienConTroMayKia");
    // The icons the host may leave out: the most recently used ones the viewer holds.
    static constexpr qsizetype maxIconHave = 300;

    // `mode` is the quality mode's raw value. The viewer takes packed clipboard texts and parity
    // packets, and says nothing of a cellular or constrained link, nor of sound.
    static LinkProfile current(const QString& mode, int viewWidth, IconCache& icons, const UserDefaults& defaults);

    // Whether this machine can decode HEVC pictures, asked of the decoder library once.
    static bool decodesHevc();
};

} // namespace ryn
