/*
 * Reads and writes the viewer's link profile as a JSON object. Decoding starts from the defaults
 * and overwrites each key present with a value of the right type, refusing the whole profile on
 * the first wrong type. Encoding writes every field.
 */
#include "protocol/session/link_profile.h"

#include "base/json_keys.h"
#include "base/json_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ryn {

namespace {

// Only a true JSON boolean counts; 1 or "true" is refused rather than coerced.
std::optional<bool> jsonBool(const QJsonValue& value)
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

// One non-string item refuses the whole list, so ["a1b2", 7] yields nothing rather than ["a1b2"].
std::optional<QStringList> jsonStrings(const QJsonValue& value)
{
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

} // namespace

std::optional<LinkProfile> LinkProfile::decode(QByteArrayView json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    LinkProfile profile;
    // The && chain stops at the first key that fails, and the partly filled profile is then
    // dropped.
    const bool complete = readOptionalKey(object, "cell", profile.cell, jsonBool)
        && readOptionalKey(object, "constrained", profile.constrained, jsonBool)
        && readOptionalKey(object, "mode", profile.mode, jsonString)
        && readOptionalKey(object, "hevc", profile.hevc, jsonBool)
        && readOptionalKey(object, "audio", profile.audio, jsonBool)
        && readOptionalKey(object, "squeeze", profile.squeeze, jsonBool)
        && readOptionalKey(object, "iconHave", profile.iconDaCo, jsonStrings)
        && readOptionalKey(object, "localCursor", profile.localCursor, jsonBool)
        && readOptionalKey(object, "fec", profile.fec, jsonBool)
        && readOptionalKey(object, "viewWidth", profile.beRongXem, jsonInteger);
    if (!complete)
        return std::nullopt;
    return profile;
}

QByteArray LinkProfile::encode() const
{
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
    // Compact output keeps the payload free of whitespace.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace ryn
