/*
 * Puts a real DeviceBook behind the SavedDevices port, keeping its files under temporary XDG
 * folders, with a wake sender that only records. The constructor points XDG_DATA_HOME at those
 * folders before it makes and loads the defaults and the book. The destructor drops the book
 * before restoring the old value. Each book change reaches QML as both namesChanged and
 * devicesChanged.
 */
#include "panel/testing/test_device_book.h"

#include "power/wake_on_lan.h"

namespace ryn::test {

TestDeviceBook::TestDeviceBook(QObject* parent)
    : SavedDevices(parent), previousDataHome_(qgetenv("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", folders_.home().toUtf8());
    defaults_ = std::make_unique<UserDefaults>(folders_.home() + QStringLiteral("/defaults.conf"));
    // The sender records the MAC, a space and the extras joined by commas; mac M with extras a and
    // b records "M a,b". It answers wakePackets_ as read at each call, so a test can change that
    // value between wakes.
    book_ = std::make_unique<DeviceBook>(*defaults_, [this](QStringView mac, const QStringList& extra) {
        wakes_ << mac.toString() + u' ' + extra.join(u',');
        emit wakesChanged();
        return wakePackets_;
    });
    book_->load();
    connect(book_.get(), &DeviceBook::devicesChanged, this, &TestDeviceBook::namesChanged);
    connect(book_.get(), &DeviceBook::devicesChanged, this, &SavedDevices::devicesChanged);
}

TestDeviceBook::~TestDeviceBook()
{
    // The book is destroyed before the variable is restored.
    book_.reset();
    qputenv("XDG_DATA_HOME", previousDataHome_);
}

QStringList TestDeviceBook::names() const
{
    QStringList names;
    for (const RemoteDevice& device : book_->devices())
        names << device.name;
    return names;
}

QStringList TestDeviceBook::deviceIDs() const
{
    QStringList ids;
    for (const RemoteDevice& device : book_->devices())
        ids << device.deviceID;
    return ids;
}

bool TestDeviceBook::add(const QString& name, const QString& deviceID, const QString& passcode)
{
    // True only when the book returns a value for the new entry.
    return book_->add(name, deviceID, passcode).has_value();
}

void TestDeviceBook::preset(const QString& name, const QString& deviceID, const QString& passcode)
{
    // Goes through the same add and drops its result.
    add(name, deviceID, passcode);
}

void TestDeviceBook::setWakeInfo(const QString& deviceID, const QString& mac, const QString& lanIP)
{
    book_->updateWakeInfo(mac, lanIP, 0, deviceID);
}

QString TestDeviceBook::passcodeOf(const QString& deviceID) const
{
    return book_->rememberedPasscode(deviceID).value_or(QString());
}

QString TestDeviceBook::localAddress()
{
    // The first interface's IP address, or empty when the list is empty.
    const QList<WakeOnLAN::Interface> interfaces = WakeOnLAN::interfaces();
    return interfaces.isEmpty() ? QString() : interfaces.first().ip;
}

} // namespace ryn::test
