/*
 * Gives the string a JSON value holds, or nothing for any other type.
 */
#include "base/json_keys.h"

namespace ryn {

std::optional<QString> jsonString(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace ryn
