#pragma once

#include "viewer/client/bo_dem_jitter.h"
#include "viewer/client/quality_mode.h"

#include <QString>

namespace ryn {

class L10n;
class UserDefaults;

// The viewer's two picture choices as the user defaults keep them, and the short note that
// describes the session's path and quality.
struct ClientPreferences {
    static inline const QString cheDoMuotKey = QStringLiteral("ryndo.muot");
    static inline const QString qualityModeKey = QStringLiteral("ryndo.mac.quality");

    // An absent or unknown stored value gives tuDong.
    static BoDemJitter::CheDo cheDoMuot(const UserDefaults& defaults);
    static void setCheDoMuot(UserDefaults& defaults, BoDemJitter::CheDo cheDo);

    // An absent or unknown stored value gives high: a new viewer asks for the sharpest picture.
    static QualityMode qualityMode(const UserDefaults& defaults);
    static void setQualityMode(UserDefaults& defaults, QualityMode mode);

    // How the session reaches the host: straight, or through the pairing server, which the
    // note says it keeps to once the call found no direct path.
    enum class LinkPath { direct, viaServer, viaServerNoDirectPath };
    // "direct · Best quality", "via server · Data saver", "via server (no direct path) · Best
    // quality", in the chosen language.
    static QString linkNote(const L10n& l10n, QualityMode mode, LinkPath path);
};

} // namespace ryn
