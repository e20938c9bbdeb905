/*
 * Builds the JSON objects a host sends to the pairing server: the opening hello through
 * HostHello::toJson and each later message through a static HostMessages builder. Every call
 * returns a fresh QJsonObject, so nothing is shared between messages. Binary values travel as
 * Base64 text, ports are widened to int, and optional fields appear only when they hold something.
 */
#include "pairing/host_messages.h"

#include <QJsonArray>

namespace ryn {

QJsonObject HostHello::toJson() const
{
    // The "v", "role", "pub" and "port" keys are always present; the rest below depend on the
    // fields.
    QJsonObject hello{{QStringLiteral("v"), 1},
                      {QStringLiteral("role"), QStringLiteral("host")},
                      {QStringLiteral("pub"), QString::fromLatin1(publicKey.toBase64())},
                      {QStringLiteral("port"), int(port)}};
    // An empty id leaves the key out, so a host the server never named sends no "id".
    if (!id.isEmpty())
        hello.insert(QStringLiteral("id"), id);
    // Sent whenever the optional holds a value, even an empty string.
    if (lan)
        hello.insert(QStringLiteral("lan"), *lan);
    // An empty list drops "cands" here, unlike candidates(), which always sends the array.
    if (!candidates.isEmpty())
        hello.insert(QStringLiteral("cands"), QJsonArray::fromStringList(candidates));
    return hello;
}

QJsonObject HostMessages::challengeAnswer(const QByteArray& signature)
{
    return {{QStringLiteral("sig"), QString::fromLatin1(signature.toBase64())}};
}

QJsonObject HostMessages::ping()
{
    return {{QStringLiteral("op"), QStringLiteral("ping")}};
}

QJsonObject HostMessages::sleepNotice(const std::optional<QDateTime>& wakeAt)
{
    QJsonObject bye{{QStringLiteral("op"), QStringLiteral("bye")}, {QStringLiteral("why"), QStringLiteral("sleep")}};
    if (wakeAt)
        bye.insert(QStringLiteral("wake_at"), wakeAt->toSecsSinceEpoch());
    return bye;
}

QJsonObject HostMessages::report(const QString& path, double rtt, double jitter, double loss, double kbps,
                                 double seconds, double punchMs)
{
    // The keys "duong" and "giay" stand as the server reads them; each double goes in unrounded.
    const QJsonObject figures{{QStringLiteral("duong"), path},          {QStringLiteral("rtt"), rtt},
                              {QStringLiteral("jitter"), jitter},       {QStringLiteral("loss"), loss},
                              {QStringLiteral("kbps"), kbps},           {QStringLiteral("giay"), seconds},
                              {QStringLiteral("punch_ms"), punchMs}};
    // The figures sit nested under "report", beside the "op" that names the message.
    return {{QStringLiteral("op"), QStringLiteral("report")}, {QStringLiteral("report"), figures}};
}

QJsonObject HostMessages::candidates(quint16 port, const QStringList& candidates, const std::optional<QString>& lan)
{
    // "cands" is always present here, as [] when the list is empty.
    QJsonObject update{{QStringLiteral("op"), QStringLiteral("lan")},
                       {QStringLiteral("port"), int(port)},
                       {QStringLiteral("cands"), QJsonArray::fromStringList(candidates)}};
    if (lan)
        update.insert(QStringLiteral("lan"), *lan);
    return update;
}

QJsonObject HostMessages::join(const QString& session, const QString& key)
{
    QJsonObject join{{QStringLiteral("op"), QStringLiteral("join")},
                     {QStringLiteral("session"), session},
                     {QStringLiteral("role"), QStringLiteral("host")}};
    // An empty key is left out rather than sent as "".
    if (!key.isEmpty())
        join.insert(QStringLiteral("key"), key);
    return join;
}

} // namespace ryn
