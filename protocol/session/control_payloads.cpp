/*
 * Writes and reads the viewer's control payloads: a display index as one raw byte, a shortcut name
 * as UTF-8, and application and window commands as compact JSON objects keyed by "cmd". Each
 * decode returns nothing for a payload not of its form and leaves what the payload names
 * unchecked. The JSON decoders both go through objectOf, so invalid JSON and JSON that is no
 * object are refused alike.
 */
#include "protocol/session/control_payloads.h"

#include "base/utf8.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace ryn::control {

namespace {

constexpr QLatin1StringView commandKey("cmd");

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A parse error gives a null document, which is no object, so bad JSON and arrays both end in
// nullopt.
std::optional<QJsonObject> objectOf(QByteArrayView payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

// The window commands' verbs, as "cmd" names them.
constexpr QLatin1StringView moveVerb("move");
constexpr QLatin1StringView resizeVerb("resize");
constexpr QLatin1StringView snapVerb("snap");

} // namespace

QByteArray SelectDisplay::encode() const
{
    // One byte: index 255 becomes the byte 0xff.
    return QByteArray(1, char(index));
}

std::optional<SelectDisplay> SelectDisplay::decode(QByteArrayView payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    // The cast to quint8 makes the byte 0xff read as 255, not as a negative char; bytes after the
    // first are ignored.
    return SelectDisplay{quint8(payload.front())};
}

QByteArray ShortcutAction::encode() const
{
    return name.toUtf8();
}

std::optional<ShortcutAction> ShortcutAction::decode(QByteArrayView payload)
{
    std::optional<QString> name = decodeUtf8(payload);
    return name ? std::optional(ShortcutAction{std::move(*name)}) : std::nullopt;
}

QByteArray AppCommand::encode() const
{
    // "id" is written even when it is empty.
    return compact(QJsonObject{{commandKey, verb}, {QLatin1StringView("id"), id}});
}

std::optional<AppCommand> AppCommand::decode(QByteArrayView payload)
{
    const std::optional<QJsonObject> object = objectOf(payload);
    if (!object || !object->contains(commandKey))
        return std::nullopt;
    // Any value that is not text refuses the whole command, an extra key included; extra text keys
    // pass but are not kept.
    for (const QJsonValue value : *object) {
        if (!value.isString())
            return std::nullopt;
    }
    // A missing "id" reads as an undefined value, whose text is empty.
    return AppCommand{object->value(commandKey).toString(), object->value(QLatin1StringView("id")).toString()};
}

QByteArray WindowCommand::encode() const
{
    // Dispatches on the variant's alternative; Snap is reached only once Move and Resize are ruled
    // out, so the std::get below cannot throw.
    if (const auto* move = std::get_if<Move>(&command))
        return compact(QJsonObject{{commandKey, moveVerb}, {QLatin1StringView("dx"), move->dx}, {QLatin1StringView("dy"), move->dy}});
    if (const auto* resize = std::get_if<Resize>(&command))
        return compact(QJsonObject{
            {commandKey, resizeVerb}, {QLatin1StringView("dw"), resize->dw}, {QLatin1StringView("dh"), resize->dh}});
    QJsonObject snap{{commandKey, snapVerb}};
    // An empty place is left out, and decode reads a missing "to" as empty, so the two directions
    // agree.
    if (const QString& to = std::get<Snap>(command).to; !to.isEmpty())
        snap.insert(QLatin1StringView("to"), to);
    return compact(snap);
}

std::optional<WindowCommand> WindowCommand::decode(QByteArrayView payload)
{
    const std::optional<QJsonObject> object = objectOf(payload);
    if (!object)
        return std::nullopt;
    // A "cmd" that is no text names no verb.
    const QString verb = object->value(commandKey).toString();
    // Missing or non-number amounts read as 0 instead of refusing the command.
    const auto number = [&object](const char* key) { return object->value(QLatin1StringView(key)).toDouble(0); };
    if (verb == moveVerb)
        return WindowCommand{Move{number("dx"), number("dy")}};
    if (verb == resizeVerb)
        return WindowCommand{Resize{number("dw"), number("dh")}};
    if (verb == snapVerb)
        return WindowCommand{Snap{object->value(QLatin1StringView("to")).toString()}};
    // Unlike an application command, a window command with an unknown verb is refused.
    return std::nullopt;
}

} // namespace ryn::control
