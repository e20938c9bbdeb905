/*
 * Writes and reads the file transfer's start and end payloads: the start as compact JSON with a
 * name and an optional size, the end as an empty or one-byte marker.
 */
#include "protocol/session/file_payloads.h"

#include "base/json_number.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ryn::file {

QByteArray Start::encode() const
{
    QJsonObject object {{QStringLiteral("name"), name}};
    // A missing size leaves the key out; a size of 0 is still written.
    if (size)
        object.insert(QStringLiteral("size"), *size);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Start> Start::decode(QByteArrayView payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    const QJsonValue name = document.object().value(QLatin1String("name"));
    // name is read before the object check; for a document that is no object, object() is empty
    // and name is undefined.
    if (!document.isObject() || !name.isString())
        return std::nullopt;
    return Start {name.toString(), jsonInteger(document.object().value(QLatin1String("size")))};
}

QByteArray End::encode() const
{
    return cancelled ? QByteArray(1, '\x01') : QByteArray();
}

std::optional<End> End::decode(QByteArrayView payload)
{
    // Never refuses: any byte at all means the sender gave up.
    return End {!payload.isEmpty()};
}

} // namespace ryn::file
