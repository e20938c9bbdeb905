/*
 * Turns a client's text message into a JSON object and reads from it what kind of connection it
 * is, texts of bounded length and a capped list of candidates.
 */
#include "tools/pairing-server/client_messages.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ryn::pairing_server {

namespace {

constexpr qsizetype mostCandidates = 8;

} // namespace

std::optional<Peer::Kind> kindOf(const QJsonObject& first)
{
    const QJsonValue role = first.value(QLatin1StringView("role"));
    // The join test comes first, so a message with "op" "join" is a pipe whatever its "role" says.
    if (first.value(QLatin1StringView("op")) == QLatin1StringView("join"))
        return Peer::Kind::pipe;
    if (role == QLatin1StringView("host"))
        return Peer::Kind::hostControl;
    if (role != QLatin1StringView("viewer"))
        return std::nullopt;
    // Only a JSON true counts here: "wait": "true" or "wait": 1 makes a viewer's call, not a wait.
    return first.value(QLatin1StringView("wait")) == QJsonValue(true) ? Peer::Kind::viewerWait
                                                                       : Peer::Kind::viewerCall;
}

std::optional<QJsonObject> objectOf(const QByteArray& message)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString shortText(const QJsonValue& value, qsizetype longest)
{
    return value.isString() && value.toString().size() <= longest ? value.toString() : QString();
}

QStringList candidateList(const QJsonValue& value)
{
    QStringList candidates;
    // A value that is not an array reads as an empty one, which gives an empty list.
    for (const QJsonValue item : value.toArray()) {
        const QString text = shortText(item);
        // Items that are not strings, are empty or are too long are dropped and do not count
        // toward the cap of 8.
        if (!text.isEmpty())
            candidates << text;
        if (candidates.size() == mostCandidates)
            break;
    }
    return candidates;
}

} // namespace ryn::pairing_server
