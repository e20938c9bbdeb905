#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ryn {

// The viewer's messages to the pairing server, each one JSON object on a WebSocket of its own.
struct ViewerMessages {
    // A call to the host `id` (9 digits) with this machine's punch candidates, left out when none.
    static QJsonObject call(const QString& id, const QStringList& candidates);
    // A wait until the host `id` comes online.
    static QJsonObject wait(const QString& id);
    // The viewer's side of a session's pipe.
    static QJsonObject join(const QString& session);
};

} // namespace ryn
