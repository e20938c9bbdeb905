/*
 * Reads and writes the two stored picture choices through UserDefaults, falling back to tuDong and
 * high when the text is absent or not one of the raw values. It builds the link note by putting
 * the quality's localized name into the path's localized text.
 */
#include "viewer/client/client_preferences.h"

#include "base/user_defaults.h"
#include "protocol/store/l10n.h"

namespace ryn {

BoDemJitter::CheDo ClientPreferences::cheDoMuot(const UserDefaults& defaults)
{
    return BoDemJitter::cheDoFromRawValue(defaults.string(cheDoMuotKey)).value_or(BoDemJitter::CheDo::tuDong);
}

void ClientPreferences::setCheDoMuot(UserDefaults& defaults, BoDemJitter::CheDo cheDo)
{
    defaults.setValue(cheDoMuotKey, BoDemJitter::rawValue(cheDo));
}

QualityMode ClientPreferences::qualityMode(const UserDefaults& defaults)
{
    return qualityModeFromRawValue(defaults.string(qualityModeKey)).value_or(QualityMode::high);
}

void ClientPreferences::setQualityMode(UserDefaults& defaults, QualityMode mode)
{
    defaults.setValue(qualityModeKey, rawValue(mode));
}

QString ClientPreferences::linkNote(const L10n& l10n, QualityMode mode, LinkPath path)
{
    // Quality names are looked up under "quality." followed by the mode's raw value.
    const QString quality = l10n.t(QStringLiteral("quality.") + rawValue(mode));
    QString note = l10n.t(path == LinkPath::direct      ? QStringLiteral("link.direct")
                          : path == LinkPath::viaServer ? QStringLiteral("link.viaServer")
                                                        : QStringLiteral("link.viaServerNoDirectPath"));
    // Every %@ in the path's text becomes the quality's name, as in "via server · Data saver".
    return note.replace(QStringLiteral("%@"), quality);
}

} // namespace ryn
