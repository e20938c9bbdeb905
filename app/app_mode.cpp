/*
 * Converts a role to and from its stored text. fromRawValue tries each role's rawValue in turn, so
 * the two directions always agree.
 */
#include "app/app_mode.h"

namespace ryn {

std::optional<AppMode::Value> AppMode::fromRawValue(const QString& raw)
{
    for (const Value mode : {unset, client, remote})
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

QString AppMode::rawValue(Value mode)
{
    switch (mode) {
    case client:
        return QStringLiteral("client");
    case remote:
        return QStringLiteral("remote");
    case unset:
        break;
    }
    return QStringLiteral("unset");
}

} // namespace ryn
