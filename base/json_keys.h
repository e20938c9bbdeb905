#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace ryn {

// Reads an optional key of a JSON object into `field`. Absent and null both leave the field as it
// is and succeed; any other value goes through `read` (a QJsonValue to an optional value), and a
// value it refuses fails, so that the caller can refuse the whole object. `field` may itself be
// an optional.
template <typename Field, typename Read>
bool readOptionalKey(const QJsonObject& object, const char* key, Field& field, Read read)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return true;
    const auto parsed = read(value);
    if (parsed)
        field = *parsed;
    return parsed.has_value();
}

// A string value; nothing for any other type.
std::optional<QString> jsonString(const QJsonValue& value);

} // namespace ryn
