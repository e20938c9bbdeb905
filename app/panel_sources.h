#pragma once

#include "panel/ports/browser_link.h"
#include "panel/ports/open_screens.h"
#include "panel/ports/saved_devices.h"
#include "panel/ports/screen_sharing.h"

namespace ryn {

class DeviceBook;
class RemoteScreens;
class RemoteScreensState;
class SystemServices;

// The system's screen-sharing switch, as the host panel shows it. Main thread; the services
// outlive it.
class ScreenSharingPanelPort final : public ScreenSharing {
    Q_OBJECT

public:
    explicit ScreenSharingPanelPort(SystemServices& services, QObject* parent = nullptr);

    bool on() const override;
    bool busy() const override;
    QString message() const override;
    bool canOpenSettings() const override;
    void setOn(bool on) override;
    void openSettings() override;

private:
    SystemServices& services_;
};

// The browser-viewer link of the build's browser-viewer host.
class BrowserLinkPanelPort final : public BrowserLink {
    Q_OBJECT

public:
    using BrowserLink::BrowserLink;

    QString linkFor(const QString& deviceID) const override;
};

// The book of saved machines. Main thread; the book outlives it.
class SavedDevicesPanelPort final : public SavedDevices {
    Q_OBJECT

public:
    explicit SavedDevicesPanelPort(DeviceBook& book, QObject* parent = nullptr);

    QList<RemoteDevice> devices() const override;
    bool add(const QString& name, const QString& deviceID, const QString& passcode) override;
    void remove(const QUuid& id) override;
    bool wake(const QString& deviceID) override;
    void rememberPasscode(const QString& passcode, const QString& deviceID) override;

private:
    DeviceBook& book_;
};

// The saved machines' remote-screen windows: a machine is opened by its entry in the book, and
// the open windows are those the screens' state publishes. Main thread; all three outlive it.
class OpenScreensPanelPort final : public OpenScreens {
    Q_OBJECT

public:
    OpenScreensPanelPort(RemoteScreens& screens, RemoteScreensState& state, const DeviceBook& book,
                         QObject* parent = nullptr);

    QStringList openIDs() const override;
    // A machine the book does not hold opens nothing.
    void open(const QString& deviceID) override;
    void disconnect(const QString& deviceID) override;

private:
    RemoteScreens& screens_;
    RemoteScreensState& state_;
    const DeviceBook& book_;
};

} // namespace ryn
