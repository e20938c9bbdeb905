#pragma once

#include "base/user_defaults.h"
#include "protocol/store/remote_device.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace ryn {

// The viewer's book of saved machines, kept in devices.json in the support folder; the passcode
// typed for each machine is kept apart, in the secret-file store. Lives on the main thread.
class DeviceBook : public QObject {
    Q_OBJECT

public:
    // Sends the wake packets for a hardware address and extra targets; the number sent.
    using WakeSender = std::function<int(QStringView mac, const QStringList& extra)>;

    explicit DeviceBook(UserDefaults& defaults = UserDefaults::standard(), WakeSender wake = {},
                        QObject* parent = nullptr);

    const QList<RemoteDevice>& devices() const { return devices_; }
    static QString filePath();

    // Reads devices.json; a missing or damaged file gives an empty book.
    void load();
    void save();

    std::optional<RemoteDevice> add(const QString& name, const QString& deviceID, const QString& passcode);
    void remove(const QUuid& id);
    void updateWakeInfo(const QString& mac, const QString& lanIP, int wakeEvery, const QString& deviceID);
    bool wakeOnLAN(const QString& deviceID);
    std::optional<QString> rememberedPasscode(const QString& deviceID) const;
    // Stores the passcode's digits for the machine (none deletes it); a passcode stored for a
    // saved machine clears its refusal.
    void rememberPasscode(const QString& passcode, const QString& deviceID);
    // The host refused the passcode remembered for the saved machine: it stays stored, marked as
    // one to enter again.
    void markCodeRefused(const QString& deviceID);
    // A dial with that passcode reached the saved machine: it becomes the one remembered.
    void confirmPasscode(const QString& passcode, const QString& deviceID);

    static QString passcodeKey(const QString& deviceID);

signals:
    void devicesChanged();

private:
    qsizetype indexOf(const QString& deviceID) const;
    void setDevices(const QList<RemoteDevice>& devices);
    void setCodeRefused(const QString& deviceID, bool refused);

    UserDefaults& defaults_;
    WakeSender wake_;
    QList<RemoteDevice> devices_;
    // The file on disk held something we could not read: it is kept aside before the next save
    // replaces it, so saving one new machine never destroys every saved one.
    bool keepDamagedFile_ = false;
};

} // namespace ryn
