#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ryn {

class IconCache;
class UserDefaults;

// The viewer's description of its link and wishes, sent to the host as the JSON of linkProfile.
struct ViewerLinkProfile {
    static inline const QString localCursorKey = QStringLiteral("ryndo.hienConTroMayKia");
    // The icons the host may leave out: the most recently used ones the viewer holds.
    static constexpr qsizetype maxIconHave = 300;

    bool cell = false;
    bool constrained = false;
    QString mode;
    bool hevc = false;
    QStringList iconHave;
    bool localCursor = true;
    int viewWidth = 0;

    // The profile as this viewer fills it in: `mode` is the quality mode's raw value.
    static ViewerLinkProfile current(const QString& mode, int viewWidth, IconCache& icons,
                                     const UserDefaults& defaults);

    QByteArray toJson() const;

    // Whether this machine can decode HEVC pictures, asked of the decoder library once.
    static bool decodesHevc();
};

} // namespace ryn
