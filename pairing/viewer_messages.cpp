/*
 * Builds the JSON objects the viewer sends to the pairing server: a call with version, role and
 * target, a wait that is a call marked to wait, and a join naming a session.
 */
#include "pairing/viewer_messages.h"

#include <QJsonArray>

namespace ryn {

QJsonObject ViewerMessages::call(const QString& id, const QStringList& candidates)
{
    QJsonObject call{{QStringLiteral("v"), 1}, {QStringLiteral("role"), QStringLiteral("viewer")}, {QStringLiteral("target"), id}};
    // With no candidates the "cands" key is left out entirely rather than sent as an empty array.
    if (!candidates.isEmpty())
        call.insert(QStringLiteral("cands"), QJsonArray::fromStringList(candidates));
    return call;
}

QJsonObject ViewerMessages::wait(const QString& id)
{
    QJsonObject wait = call(id, {});
    wait.insert(QStringLiteral("wait"), true);
    return wait;
}

QJsonObject ViewerMessages::join(const QString& session)
{
    return {{QStringLiteral("op"), QStringLiteral("join")},
            {QStringLiteral("session"), session},
            {QStringLiteral("role"), QStringLiteral("viewer")}};
}

} // namespace ryn
