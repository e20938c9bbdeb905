#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;

namespace ryn {

class DisplaySettings;
class HostOptions;
class BrowserLink;
class HostStatus;
class LegalTexts;
class OpenScreens;
class PanelCoordinator;
class PanelPermissions;
class PanelSettings;
class PanelUpdates;
class ShortcutCatalog;
class SavedDevices;
class ScreenSharing;
class TextSource;
class UserDefaults;

// The menu-bar panel's hold on the application, for the process: the ports it reads and calls
// (installed once by the application, replaced by tests), and how a window gets its root view.
//
// A window that shows the panel:
//     Panel::install(ports);                    // once, before the first view
//     Panel::prepare(engine);                   // once per engine
//     auto root = Panel::makeRootView(engine);  // 400 wide; its height follows the page
//     root->setParentItem(window->contentItem());
// The root starts the coordinator's start-up each time its window becomes visible.
//
// Main thread.
class Panel : public QObject {
    Q_OBJECT

public:
    struct Ports {
        PanelCoordinator* coordinator = nullptr;
        LegalTexts* legal = nullptr;
        TextSource* texts = nullptr;
        // Where the panel keeps its few view preferences ("ryndo.expanded." keys).
        UserDefaults* defaults = nullptr;
        // Ends the program at once; QCoreApplication::quit when not given.
        std::function<void()> quit;
        // What the settings page shows and changes.
        PanelSettings* settings = nullptr;
        PanelPermissions* permissions = nullptr;
        PanelUpdates* updates = nullptr;
        ShortcutCatalog* shortcuts = nullptr;
        HostOptions* host = nullptr;
        // The displays a settings page lists, new for each page; none when not given.
        std::function<std::unique_ptr<DisplaySettings>()> displays;
        // The host panel's sources.
        HostStatus* hostStatus = nullptr;
        ScreenSharing* screenSharing = nullptr;
        BrowserLink* browserLink = nullptr;
        // The remote panel's: the book of saved machines and their windows.
        SavedDevices* devices = nullptr;
        OpenScreens* openScreens = nullptr;
        // Hands an address to the desktop (a mail to write); QDesktopServices::openUrl when not given.
        std::function<bool(const QUrl&)> openUrl;
    };

    // The ports outlive every view that uses them. A later call replaces them: the views on
    // screen read their texts and preferences again.
    static void install(Ports ports);
    static const Ports& ports();
    // The process-wide object that tells of a new installation.
    static Panel& instance();

    // Makes the engine find the application's QML modules (compiled into its libraries), and
    // writes a log line for each interface font that is not installed.
    static void prepare(QQmlEngine& engine);
    // A new root view on the installed coordinator, for the caller to place in its window; null,
    // with the reasons logged, when it cannot be made.
    static std::unique_ptr<QQuickItem> makeRootView(QQmlEngine& engine);

signals:
    void portsChanged();

private:
    Panel();
    Ports ports_;
};

} // namespace ryn
