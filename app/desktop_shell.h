#pragma once

#include "app/host_checks.h"
#include "app/login_item.h"
#include "app/panel_root.h"
#include "app/screen_sharing_backend.h"
#include "app/shell.h"

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QCoreApplication;
class QQmlEngine;
class QQmlIncubationController;
class QSystemTrayIcon;

namespace ryn {

class ActivationPolicy;
class AppSettings;
class DesktopShell;
class GlobalHotkey;
class PanelWindow;
class RemoteScreens;
class SystemServices;

struct DesktopShellTimes {
    // A panel asked for while its root is still being made is looked for once more this much later.
    std::chrono::milliseconds showRetry{300};
};

struct DesktopShellOptions {
    using RootFactory = std::function<PanelRoot(Coordinator& coordinator, DesktopShell& shell, QObject& owner)>;

    RootFactory root = panelRoot;
    // The autostart entry and this build's screen-sharing switch, unless given.
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<ScreenSharingBackend> screenSharing;
    // What makes the panel's root in the background; between events, unless given.
    QQmlIncubationController* incubation = nullptr;
    DesktopShellTimes times;
};

// The shell on a desktop: the tray icon with the pairing link's state, the panel window beside it
// (a plain window where the desktop has no tray), the general settings with the hot key and the
// activation policy they drive, and the system's screen-sharing switch. Made before the
// coordinator, which it outlives. Main thread, in a QApplication.
class DesktopShell final : public QObject, public Shell {
    Q_OBJECT

public:
    using Times = DesktopShellTimes;
    using Options = DesktopShellOptions;

    // A QApplication where an X display opens and the arguments do not ask for --headless; a
    // plain QCoreApplication otherwise.
    static std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv);

    DesktopShell() : DesktopShell(Options {}) {}
    explicit DesktopShell(Options options);
    ~DesktopShell() override;

    // The coordinator's view of the permissions and of the screen-sharing switch.
    std::unique_ptr<HostChecks> makeHostChecks();

    // The remote-screen windows the panel opens machines in; given before finishLaunching. They
    // outlive the panel.
    void setScreens(RemoteScreens& screens) { screens_ = &screens; }
    RemoteScreens* screens() const { return screens_; }

    void finishLaunching(Coordinator& coordinator) override;
    void showPanel() override;

    AppSettings& settings() { return *settings_; }
    SystemServices& services() { return *services_; }
    ActivationPolicy& policy() { return *policy_; }
    GlobalHotkey& hotkeys() { return *hotkeys_; }
    QQmlEngine& engine() { return *engine_; }
    // Made by finishLaunching.
    PanelWindow* panel() const { return panel_.get(); }
    // Null where the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }

private:
    void makeTrayIcon(Coordinator& coordinator);
    void togglePanel();
    void present();
    void showAtLaunch();
    void closePanel();

    Options options_;
    std::unique_ptr<QQmlIncubationController> ownIncubation_; // outlives the engine that uses it
    const std::unique_ptr<QQmlEngine> engine_;
    const std::unique_ptr<ActivationPolicy> policy_;
    const std::unique_ptr<GlobalHotkey> hotkeys_;
    const std::unique_ptr<LoginItem> loginItem_;
    const std::unique_ptr<AppSettings> settings_;
    const std::unique_ptr<SystemServices> services_;
    RemoteScreens* screens_ = nullptr;
    std::unique_ptr<QObject> rootObjects_;
    std::unique_ptr<PanelWindow> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QElapsedTimer lastToggle_;
};

} // namespace ryn
