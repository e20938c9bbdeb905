/*
 * Converts a saved machine to and from a JSON object, keeps its added time as seconds from a fixed
 * UTC reference moment, and derives a grouped display ID and whether a wake packet can be sent.
 * toJson writes each optional key only when it is set and codeRefused only when it is true.
 * fromJson returns nothing when a required key has the wrong type, the ID is malformed, or an
 * optional key holds a value of another type.
 */
#include "protocol/store/remote_device.h"

#include "base/digits.h"
#include "base/json_keys.h"
#include "base/json_number.h"
#include "power/wake_on_lan.h"

#include <cmath>

namespace ryn {

namespace {

const QDateTime& referenceDate()
{
    // A function-local static, built once on first use and shared by both time conversions.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// A whole number within ±2147483647.
std::optional<int> jsonInt(const QJsonValue& value)
{
    // Takes only what jsonInteger accepts, then narrows; the bounds are symmetric, so -2147483648
    // is refused although int could hold it.
    const auto whole = jsonInteger(value);
    if (!whole || *whole > 2147483647 || *whole < -2147483647)
        return std::nullopt;
    return int(*whole);
}

} // namespace

double RemoteDevice::secondsSinceReference(const QDateTime& when)
{
    // msecsTo counts whole milliseconds, so finer precision is lost; a moment 90.5 s after the
    // reference returns 90.5.
    return double(referenceDate().msecsTo(when)) / 1000.0;
}

QDateTime RemoteDevice::addedAt() const
{
    // Rounds rather than truncates, so a stored 90.5 gives back 90500 ms even when the double sits
    // just below that value.
    return referenceDate().addMSecs(qint64(std::llround(dateAdded * 1000.0)));
}

QString RemoteDevice::displayID() const
{
    return inWholeGroups(deviceID, 3, 3);
}

bool RemoteDevice::canWakeOnLAN() const
{
    // Both strings must be set and non-empty before isOnLocalSubnet is asked, so it never sees an
    // empty address.
    return mac && !mac->isEmpty() && lanIP && !lanIP->isEmpty() && WakeOnLAN::isOnLocalSubnet(*lanIP);
}

QJsonObject RemoteDevice::toJson() const
{
    // The ID goes out without braces and upper-cased, 36 characters, the only length fromJson
    // accepts.
    QJsonObject object{
        {"id", id.toString(QUuid::WithoutBraces).toUpper()},
        {"name", name},
        {"deviceID", deviceID},
        {"dateAdded", dateAdded},
    };
    // An unset optional leaves its key out, and fromJson reads an absent key back as unset.
    if (mac)
        object.insert("mac", *mac);
    if (lanIP)
        object.insert("lanIP", *lanIP);
    if (wakeEvery)
        object.insert("wakeEvery", *wakeEvery);
    if (codeRefused)
        object.insert("codeRefused", true);
    return object;
}

std::optional<RemoteDevice> RemoteDevice::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value("id");
    const QJsonValue name = object.value("name");
    const QJsonValue deviceID = object.value("deviceID");
    const QJsonValue dateAdded = object.value("dateAdded");
    if (!value.isObject() || !id.isString() || !name.isString() || !deviceID.isString() || !dateAdded.isDouble())
        return std::nullopt;
    RemoteDevice device;
    device.id = QUuid::fromString(id.toString());
    // QUuid::fromString also accepts the braced form; the length check keeps only the bare
    // 36-character form, and a null UUID is refused as well.
    if (device.id.isNull() || id.toString().size() != 36)
        return std::nullopt;
    device.name = name.toString();
    device.deviceID = deviceID.toString();
    device.dateAdded = dateAdded.toDouble();
    // Absent and null both mean absent; a value of another type fails the file.
    if (!readOptionalKey(object, "mac", device.mac, jsonString)
        || !readOptionalKey(object, "lanIP", device.lanIP, jsonString)
        || !readOptionalKey(object, "wakeEvery", device.wakeEvery, jsonInt))
        return std::nullopt;
    // Only a plain true marks the code: any other value leaves the saved code in use.
    device.codeRefused = object.value("codeRefused") == QJsonValue(true);
    return device;
}

} // namespace ryn
