#include "protocol/store/remote_device.h"

#include "power/wake_on_lan.h"

#include <cmath>

namespace ryn {

namespace {

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// An optional key: absent and null both mean absent; a value of another type fails the file.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const char* key, std::optional<T>& into, Read read)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    into = read(value);
    return into.has_value();
}

std::optional<QString> jsonString(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<int> jsonInteger(const QJsonValue& value)
{
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::trunc(number) || std::abs(number) > 2147483647.0)
        return std::nullopt;
    return int(number);
}

} // namespace

double RemoteDevice::secondsSinceReference(const QDateTime& when)
{
    return double(referenceDate().msecsTo(when)) / 1000.0;
}

QDateTime RemoteDevice::addedAt() const
{
    return referenceDate().addMSecs(qint64(std::llround(dateAdded * 1000.0)));
}

QString RemoteDevice::displayID() const
{
    if (deviceID.size() != 9)
        return deviceID;
    return deviceID.left(3) + QLatin1Char(' ') + deviceID.mid(3, 3) + QLatin1Char(' ') + deviceID.right(3);
}

bool RemoteDevice::canWakeOnLAN() const
{
    return mac && !mac->isEmpty() && lanIP && !lanIP->isEmpty() && WakeOnLAN::isOnLocalSubnet(*lanIP);
}

QJsonObject RemoteDevice::toJson() const
{
    QJsonObject object{
        {"id", id.toString(QUuid::WithoutBraces).toUpper()},
        {"name", name},
        {"deviceID", deviceID},
        {"dateAdded", dateAdded},
    };
    if (mac)
        object.insert("mac", *mac);
    if (lanIP)
        object.insert("lanIP", *lanIP);
    if (wakeEvery)
        object.insert("wakeEvery", *wakeEvery);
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
    if (device.id.isNull() || id.toString().size() != 36)
        return std::nullopt;
    device.name = name.toString();
    device.deviceID = deviceID.toString();
    device.dateAdded = dateAdded.toDouble();
    if (!readOptional(object, "mac", device.mac, jsonString) || !readOptional(object, "lanIP", device.lanIP, jsonString)
        || !readOptional(object, "wakeEvery", device.wakeEvery, jsonInteger))
        return std::nullopt;
    return device;
}

} // namespace ryn
