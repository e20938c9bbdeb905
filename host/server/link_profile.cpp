/*
 * Converts a `LinkProfile` to and from compact JSON. `fromJson` accepts only a top-level object
 * and reads each known key through `readKey`. Every key is optional: an absent or null one keeps
 * the field's default. A present value of the wrong type rejects the whole profile. `toJson`
 * writes all ten fields under the same ten keys that `fromJson` reads.
 */
#include "host/server/link_profile.h"

#include "base/json_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ryn {

namespace {

std::optional<bool> jsonBool(const QJsonValue& value)
{
    // Anything but a JSON bool, including a number or a string such as "true", gives nothing, so
    // `readKey` fails.
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QString> jsonString(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<QStringList> jsonStrings(const QJsonValue& value)
{
    // The list is all or nothing: `["a","b"]` gives both, `["a",1]` gives nothing, and `[]` gives
    // an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

// Reads one optional key into `field`: absent or null leaves it, a value of another type fails.
template <typename T, typename Read>
bool readKey(const QJsonObject& object, const char* key, T& field, Read read)
{
    // A missing key reads as undefined, so it is treated like an explicit null.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    const std::optional<T> parsed = read(value);
    // The field is written only on success, so a failure leaves the default in place.
    if (parsed)
        field = *parsed;
    return parsed.has_value();
}

} // namespace

std::optional<LinkProfile> LinkProfile::fromJson(QByteArrayView json)
{
    // Text that is not valid JSON gives a null document, and a top-level array is not an object,
    // so both give nothing.
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    LinkProfile profile;
    // `&&` stops at the first key that fails; for example `{"cell":"yes"}` fails on its first key
    // and nothing after it is read.
    const bool complete = readKey(object, "cell", profile.cell, jsonBool)
        && readKey(object, "constrained", profile.constrained, jsonBool)
        && readKey(object, "mode", profile.mode, jsonString)
        && readKey(object, "hevc", profile.hevc, jsonBool)
        && readKey(object, "audio", profile.audio, jsonBool)
        && readKey(object, "squeeze", profile.squeeze, jsonBool)
        && readKey(object, "iconHave", profile.iconDaCo, jsonStrings)
        && readKey(object, "localCursor", profile.localCursor, jsonBool)
        && readKey(object, "fec", profile.fec, jsonBool)
        && readKey(object, "viewWidth", profile.beRongXem, jsonInteger);
    if (!complete)
        return std::nullopt;
    return profile;
}

QByteArray LinkProfile::toJson() const
{
    // Every field is written, including those still at their default, so a receiver always sees
    // all ten keys.
    const QJsonObject object {
        {"cell", cell},
        {"constrained", constrained},
        {"mode", mode},
        {"hevc", hevc},
        {"audio", audio},
        {"squeeze", squeeze},
        {"iconHave", QJsonArray::fromStringList(iconDaCo)},
        {"localCursor", localCursor},
        {"fec", fec},
        {"viewWidth", beRongXem},
    };
    // Compact output holds no whitespace or line breaks.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace ryn
