/*
 * Holds the saved machines in devices_ and mirrors them to devices.json as compact JSON. Passcodes
 * are kept apart, as DeviceIdentity secrets under passcodeKey, and pinned keys sit in
 * UserDefaults. Each change copies devices_, edits the copy, passes it to setDevices, which emits
 * devicesChanged only when the list differs, and then calls save. Device IDs go through digitsOf
 * before any lookup. Call load before any change: otherwise the first save writes an empty or
 * partial book over the file. A file that fails to read sets keepDamagedFile_, so the next save
 * moves it aside first.
 */
#include "protocol/store/device_book.h"

#include "base/digits.h"
#include "base/folders.h"
#include "power/wake_on_lan.h"
#include "base/stream_log.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/device_identity.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace ryn {

// A null sender falls back to WakeOnLAN::send, so tests can pass a recorder instead of sending
// packets.
DeviceBook::DeviceBook(UserDefaults& defaults, WakeSender wake, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , wake_(wake ? std::move(wake) : WakeSender([](QStringView mac, const QStringList& extra) {
        return WakeOnLAN::send(mac, extra);
    }))
{
}

QString DeviceBook::filePath()
{
    return Folders::support() + QStringLiteral("/devices.json");
}

QString DeviceBook::passcodeKey(const QString& deviceID)
{
    return QStringLiteral("ryndo.device.code.") + deviceID;
}

void DeviceBook::load()
{
    QFile file(filePath());
    if (!file.exists())
        return;
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QList<RemoteDevice> loaded;
    // A non-array document gives an empty array, so the loop does not run. One entry that
    // RemoteDevice::fromJson rejects stops the loop and discards the whole file, not just that
    // entry.
    bool valid = opened && file.error() == QFileDevice::NoError && document.isArray();
    for (const QJsonValue& value : document.array()) {
        if (!valid)
            break;
        const auto device = RemoteDevice::fromJson(value);
        valid = device.has_value();
        if (device)
            loaded.append(*device);
    }
    // On failure devices_ keeps what it held and the file is left as it was; only a later save
    // touches it.
    if (!valid) {
        keepDamagedFile_ = true;
        streamLog(QStringLiteral("không đọc được devices.json; sổ máy bắt đầu trống, tệp cũ được giữ lại"));
        return;
    }
    setDevices(loaded);
}

void DeviceBook::save()
{
    const QString path = filePath();
    if (keepDamagedFile_) {
        // An older .bad is removed first, because QFile::rename does not replace an existing
        // target. The save goes ahead if the rename worked or if the damaged file has vanished in
        // the meantime.
        const QString aside = path + QStringLiteral(".bad");
        QFile::remove(aside);
        if (!QFile::rename(path, aside) && QFile::exists(path)) {
            // Never overwrite what could not be kept aside.
            streamLog(QStringLiteral("không giữ lại được devices.json hỏng; chưa lưu sổ máy"));
            return;
        }
        keepDamagedFile_ = false;
        streamLog(QStringLiteral("devices.json hỏng đã được giữ lại thành devices.json.bad"));
    }
    QJsonArray array;
    for (const RemoteDevice& device : devices_)
        array.append(device.toJson());
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous book in
    // place. An open failure returns without any log.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    file.commit();
}

qsizetype DeviceBook::indexOf(const QString& deviceID) const
{
    const QString digits = digitsOf(deviceID);
    for (qsizetype i = 0; i < devices_.size(); ++i) {
        if (devices_[i].deviceID == digits)
            return i;
    }
    return -1;
}

void DeviceBook::setDevices(const QList<RemoteDevice>& devices)
{
    // Skipping an unchanged list keeps devicesChanged from firing for a change that did nothing.
    if (devices == devices_)
        return;
    devices_ = devices;
    emit devicesChanged();
}

std::optional<RemoteDevice> DeviceBook::add(const QString& name, const QString& deviceID, const QString& passcode)
{
    const QString digits = digitsOf(deviceID);
    if (!StreamSecurity::isValidDeviceID(digits))
        return std::nullopt;
    // The passcode is written before the book changes, for new and existing machines alike; an
    // empty passcode erases the stored one.
    rememberPasscode(passcode, digits);

    QList<RemoteDevice> devices = devices_;
    if (const qsizetype index = indexOf(digits); index >= 0) {
        // Re-adding a saved machine keeps its id and dateAdded, and renames it only when a name is
        // given. It still saves even though the list may be unchanged.
        if (!name.isEmpty())
            devices[index].name = name;
        setDevices(devices);
        save();
        return devices_[index];
    }
    RemoteDevice device;
    device.id = QUuid::createUuid();
    // An unnamed machine gets "Máy " and its first three digits; 987654321 becomes "Máy 987".
    device.name = name.isEmpty() ? QStringLiteral("Máy ") + digits.left(3) : name;
    device.deviceID = digits;
    device.dateAdded = RemoteDevice::secondsSinceReference(QDateTime::currentDateTimeUtc());
    devices.append(device);
    setDevices(devices);
    save();
    return device;
}

void DeviceBook::remove(const QUuid& id)
{
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const RemoteDevice& d) { return d.id == id; });
    if (found != devices_.end()) {
        // Secrets are cleared only for a machine that is found. Save still runs when nothing
        // matched, so the file is rewritten either way.
        DeviceIdentity::writeSecret(QString(), passcodeKey(found->deviceID));
        if (const auto key = StreamSecurity::pinnedKeyName(found->deviceID))
            defaults_.remove(*key);
    }
    QList<RemoteDevice> devices = devices_;
    devices.removeIf([&](const RemoteDevice& d) { return d.id == id; });
    setDevices(devices);
    save();
}

void DeviceBook::updateWakeInfo(const QString& mac, const QString& lanIP, int wakeEvery, const QString& deviceID)
{
    const qsizetype index = indexOf(deviceID);
    if (index < 0)
        return;
    const RemoteDevice& current = devices_[index];
    // The stored fields are optional, so an absent value never equals a reported one, and the
    // first report always saves.
    if (current.mac == mac && current.lanIP == lanIP && current.wakeEvery == wakeEvery)
        return;
    QList<RemoteDevice> devices = devices_;
    devices[index].mac = mac;
    devices[index].lanIP = lanIP;
    devices[index].wakeEvery = wakeEvery;
    setDevices(devices);
    save();
}

bool DeviceBook::wakeOnLAN(const QString& deviceID)
{
    const qsizetype index = indexOf(deviceID);
    if (index < 0)
        return false;
    const RemoteDevice& device = devices_[index];
    if (!device.mac || device.mac->isEmpty())
        return false;
    // A stored lanIP, even an empty one, goes as one extra target; success needs the sender to
    // report at least one packet sent.
    const QStringList extra = device.lanIP ? QStringList{*device.lanIP} : QStringList();
    return wake_(*device.mac, extra) > 0;
}

std::optional<QString> DeviceBook::rememberedPasscode(const QString& deviceID) const
{
    return DeviceIdentity::readSecret(passcodeKey(deviceID));
}

void DeviceBook::rememberPasscode(const QString& passcode, const QString& deviceID)
{
    const QString digits = digitsOf(passcode);
    DeviceIdentity::writeSecret(digits, passcodeKey(deviceID));
    // Storing works for unsaved IDs too; setCodeRefused ignores them, and an empty passcode leaves
    // the refusal mark as it is.
    if (!digits.isEmpty())
        setCodeRefused(deviceID, false);
}

void DeviceBook::markCodeRefused(const QString& deviceID)
{
    setCodeRefused(deviceID, true);
}

void DeviceBook::confirmPasscode(const QString& passcode, const QString& deviceID)
{
    const QString digits = digitsOf(passcode);
    if (indexOf(deviceID) < 0 || digits.isEmpty())
        return;
    // The secret is rewritten and logged only when it differs from the remembered one; the refusal
    // mark clears either way.
    if (rememberedPasscode(deviceID) != digits) {
        streamLog(QStringLiteral("máy ") + digitsOf(deviceID) + QStringLiteral(" nhận mã mới — lưu mã này"));
        DeviceIdentity::writeSecret(digits, passcodeKey(deviceID));
    }
    setCodeRefused(deviceID, false);
}

void DeviceBook::setCodeRefused(const QString& deviceID, bool refused)
{
    const qsizetype index = indexOf(deviceID);
    if (index < 0 || devices_[index].codeRefused == refused)
        return;
    QList<RemoteDevice> devices = devices_;
    devices[index].codeRefused = refused;
    setDevices(devices);
    save();
}

} // namespace ryn
