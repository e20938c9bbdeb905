/*
 * Maps each fit mode to its stored text and label key; fromRawValue walks allCases, so text
 * matching no mode's raw value gives nothing.
 */
#include "viewer/window/kieu_vua_khung.h"

namespace ryn {

QString KieuVuaKhung::rawValue(Kind kind)
{
    return kind == vuaBeNgang ? QStringLiteral("vuaBeNgang") : QStringLiteral("vuaKhung");
}

std::optional<KieuVuaKhung::Kind> KieuVuaKhung::fromRawValue(const QString& raw)
{
    for (const Kind kind : allCases) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString KieuVuaKhung::titleKey(Kind kind)
{
    return kind == vuaBeNgang ? QStringLiteral("screen.fit.width") : QStringLiteral("screen.fit.frame");
}

} // namespace ryn
