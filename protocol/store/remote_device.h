#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace ryn {

// One saved machine in the viewer's book, as kept in devices.json.
struct RemoteDevice {
    QUuid id;
    QString name;
    QString deviceID; // digits only
    // Seconds since 2001-01-01 00:00:00 UTC, as the file stores them, so a loaded entry
    // compares equal to the one that was saved.
    double dateAdded = 0;
    std::optional<QString> mac;
    std::optional<QString> lanIP;
    std::optional<int> wakeEvery; // minutes; 0 = none
    // The host refused the passcode remembered for it: it must be entered again. Kept in the file
    // as "codeRefused": true, and only while it holds.
    bool codeRefused = false;

    bool operator==(const RemoteDevice&) const = default;

    static double secondsSinceReference(const QDateTime& when);
    QDateTime addedAt() const;

    QString displayID() const;
    bool canWakeOnLAN() const;

    QJsonObject toJson() const;
    // Nothing unless "id", "name", "deviceID" and "dateAdded" are present with their types and
    // the optional keys, when present and not null, have theirs.
    static std::optional<RemoteDevice> fromJson(const QJsonValue& value);
};

} // namespace ryn
