/*
 * Keeps two remote-screen view choices in the user defaults under fixed keys and reads them back
 * with fallbacks. Each setter reads the stored value first, always writes, and emits its signal
 * only when the value differs.
 */
#include "viewer/window/remote_screen_preferences.h"

#include "base/user_defaults.h"

namespace ryn {

namespace {

const QString fitKey = QStringLiteral("ryndo.remote.fit");
const QString infoKey = QStringLiteral("ryndo.remote.info");

} // namespace

RemoteScreenPreferences::RemoteScreenPreferences(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
}

KieuVuaKhung::Kind RemoteScreenPreferences::kieuVuaKhung() const
{
    // A missing or unrecognized stored string falls back to vuaKhung.
    return KieuVuaKhung::fromRawValue(defaults_.string(fitKey)).value_or(KieuVuaKhung::vuaKhung);
}

void RemoteScreenPreferences::setKieuVuaKhung(KieuVuaKhung::Kind kind)
{
    // Read before writing; afterwards the comparison would always match.
    const bool changed = kind != kieuVuaKhung();
    defaults_.setValue(fitKey, KieuVuaKhung::rawValue(kind));
    if (changed)
        emit kieuVuaKhungChanged();
}

bool RemoteScreenPreferences::moThongTin() const
{
    // An absent key reads as expanded.
    return defaults_.boolValue(infoKey, true);
}

void RemoteScreenPreferences::setMoThongTin(bool expanded)
{
    const bool changed = expanded != moThongTin();
    defaults_.setValue(infoKey, expanded);
    if (changed)
        emit moThongTinChanged();
}

} // namespace ryn
