#pragma once

#include "base/user_defaults.h"
#include "panel/ports/saved_devices.h"
#include "platform/desktop/xdg_test_folders.h"
#include "protocol/store/device_book.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ryn::test {

// The saved machines for tests on a real book of saved machines, in temporary XDG folders of its
// own (set for the process while it lives), whose wake packets go nowhere: the sender records each
// request and answers `wakePackets` as the number sent.
class TestDeviceBook : public SavedDevices {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int wakePackets MEMBER wakePackets_)
    Q_PROPERTY(QStringList wakes READ wakes NOTIFY wakesChanged)
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)

public:
    explicit TestDeviceBook(QObject* parent = nullptr);
    ~TestDeviceBook() override;

    QList<RemoteDevice> devices() const override { return book_->devices(); }
    bool add(const QString& name, const QString& deviceID, const QString& passcode) override;
    void remove(const QUuid& id) override { book_->remove(id); }
    bool wake(const QString& deviceID) override { return book_->wakeOnLAN(deviceID); }
    void rememberPasscode(const QString& passcode, const QString& deviceID) override
    {
        book_->rememberPasscode(passcode, deviceID);
    }

    QStringList wakes() const { return wakes_; }
    // The names of the entries, in the book's order.
    QStringList names() const;

    // The machine added as another part of the program adds it.
    Q_INVOKABLE void preset(const QString& name, const QString& deviceID, const QString& passcode);
    Q_INVOKABLE void setWakeInfo(const QString& deviceID, const QString& mac, const QString& lanIP);
    // The host refused the machine's remembered passcode.
    Q_INVOKABLE void markCodeRefused(const QString& deviceID) { book_->markCodeRefused(deviceID); }
    // The passcode remembered for a machine; empty when none.
    Q_INVOKABLE QString passcodeOf(const QString& deviceID) const;
    Q_INVOKABLE QStringList deviceIDs() const;
    // An address on one of this machine's local subnets; empty when it has none.
    Q_INVOKABLE static QString localAddress();

signals:
    void wakesChanged();
    void namesChanged();

private:
    XdgTestFolders folders_;
    QByteArray previousDataHome_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<DeviceBook> book_;
    int wakePackets_ = 2;
    QStringList wakes_;
};

} // namespace ryn::test
