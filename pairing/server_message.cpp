/*
 * Holds a JSON object that carries a text "type" and gives typed lookups on its keys, each
 * returning nothing when the key is missing or holds another JSON type.
 */
#include "pairing/server_message.h"

#include "base/whole_part.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ryn {

std::optional<ServerMessage> ServerMessage::read(QByteArrayView content)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content.toByteArray(), &error);
    // Parse errors and non-object documents both give nothing, and so does an object whose "type"
    // is missing or not text.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1StringView("type"));
    if (!type.isString())
        return std::nullopt;
    return ServerMessage(object, type.toString());
}

std::optional<QString> ServerMessage::text(QLatin1StringView key) const
{
    const QJsonValue value = object_.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<qint64> ServerMessage::whole(QLatin1StringView key) const
{
    const auto value = number(key);
    // Builds on number, so any JSON number is accepted and passed to wholePart.
    return value ? std::optional<qint64>(wholePart(*value)) : std::nullopt;
}

std::optional<double> ServerMessage::number(QLatin1StringView key) const
{
    const QJsonValue value = object_.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<QStringList> ServerMessage::texts(QLatin1StringView key) const
{
    const QJsonValue value = object_.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    // One non-text element makes the whole result nothing rather than a partial list; an empty
    // array gives an empty list.
    for (const QJsonValue item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        texts << item.toString();
    }
    return texts;
}

} // namespace ryn
