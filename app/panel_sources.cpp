/*
 * Adapts the system services, the device book and the remote-screen windows to the panel's port
 * interfaces. Each port holds a reference to its source and passes most reads and commands
 * straight to it. The source's change signals are relayed as the port's own signals, so the panel
 * re-reads through the getters when they fire. The browser link port keeps no state: it turns a
 * device ID into a fully encoded link, or an empty string when no link is made.
 */
#include "app/panel_sources.h"

#include "app/share_link.h"
#include "app/system_services.h"
#include "protocol/store/device_book.h"
#include "viewer/window/remote_screens.h"
#include "viewer/window/remote_screens_state.h"

#include <algorithm>

namespace ryn {

ScreenSharingPanelPort::ScreenSharingPanelPort(SystemServices& services, QObject* parent)
    : ScreenSharing(parent), services_(services)
{
    // All three service signals feed the one changed signal, so a listener re-reads every getter
    // whichever of them fired.
    for (const auto signal : {&SystemServices::screenSharingOnChanged, &SystemServices::busyChanged,
                              &SystemServices::messageChanged})
        connect(&services, signal, this, &ScreenSharing::changed);
}

bool ScreenSharingPanelPort::on() const
{
    return services_.screenSharingOn();
}

bool ScreenSharingPanelPort::busy() const
{
    return services_.busy();
}

QString ScreenSharingPanelPort::message() const
{
    return services_.message();
}

bool ScreenSharingPanelPort::canOpenSettings() const
{
    return services_.canOpenSharingSettings();
}

void ScreenSharingPanelPort::setOn(bool on)
{
    services_.setScreenSharing(on);
}

void ScreenSharingPanelPort::openSettings()
{
    services_.openSharingSettings();
}

QString BrowserLinkPanelPort::linkFor(const QString& deviceID) const
{
    const std::optional<QUrl> link = shareLink(deviceID);
    return link ? link->toString(QUrl::FullyEncoded) : QString();
}

SavedDevicesPanelPort::SavedDevicesPanelPort(DeviceBook& book, QObject* parent) : SavedDevices(parent), book_(book)
{
    connect(&book, &DeviceBook::devicesChanged, this, &SavedDevices::devicesChanged);
}

QList<RemoteDevice> SavedDevicesPanelPort::devices() const
{
    return book_.devices();
}

bool SavedDevicesPanelPort::add(const QString& name, const QString& deviceID, const QString& passcode)
{
    // The book's result is reduced to whether it made an entry; the entry itself is dropped here.
    return book_.add(name, deviceID, passcode).has_value();
}

void SavedDevicesPanelPort::remove(const QUuid& id)
{
    book_.remove(id);
}

bool SavedDevicesPanelPort::wake(const QString& deviceID)
{
    return book_.wakeOnLAN(deviceID);
}

void SavedDevicesPanelPort::rememberPasscode(const QString& passcode, const QString& deviceID)
{
    book_.rememberPasscode(passcode, deviceID);
}

OpenScreensPanelPort::OpenScreensPanelPort(RemoteScreens& screens, RemoteScreensState& state, const DeviceBook& book,
                                           QObject* parent)
    : OpenScreens(parent), screens_(screens), state_(state), book_(book)
{
    connect(&state, &RemoteScreensState::openIDsChanged, this, &OpenScreens::openIDsChanged);
}

QStringList OpenScreensPanelPort::openIDs() const
{
    return state_.openIDList();
}

void OpenScreensPanelPort::open(const QString& deviceID)
{
    const QList<RemoteDevice>& devices = book_.devices();
    // The first book entry whose device ID matches is the one opened, and the target carries that
    // whole entry rather than just the ID.
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const RemoteDevice& d) { return d.deviceID == deviceID; });
    if (device == devices.end())
        return;
    RemoteTarget target;
    target.device = *device;
    screens_.open(target);
}

void OpenScreensPanelPort::disconnect(const QString& deviceID)
{
    screens_.disconnect(deviceID);
}

} // namespace ryn
