#pragma once

#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_context.h"
#include "viewer/window/remote_screen_preferences.h"
#include "viewer/window/remote_screens.h"

#include <QObject>

#include <map>
#include <memory>

class QQmlEngine;

namespace ryn {

class DeviceBook;
class FileChooser;
class L10n;
class RemoteScreenHooks;
class ScreenWindow;
class ShortcutGroupSource;
class UserDefaults;

// What the windows work with.
struct RemoteScreenWindowServices {
    // What each window's client works with.
    StreamClient::Services client;
    // Absent ones are the process's shared defaults, texts and shortcut settings, and the
    // QtQuick.Dialogs file question.
    UserDefaults* defaults = nullptr;
    L10n* l10n = nullptr;
    FileChooser* files = nullptr;
    ShortcutGroupSource* shortcutGroups = nullptr;
    RemoteScreenTimes times;
};

// The remote-screen windows of the process: at most one window per machine, kept in the table of
// open windows under the machine's key (its ID, or "address:port" for a host reached by address),
// whose keys are published as RemoteScreensState's open IDs. Only open adds to the table and only
// forget removes from it. Main thread.
class RemoteScreenWindowController : public QObject, public RemoteScreens {
    Q_OBJECT

public:
    using Services = RemoteScreenWindowServices;

    // `engine` makes the windows; its import path must reach the interface's QML modules.
    RemoteScreenWindowController(QQmlEngine& engine, DeviceBook& book, RemoteScreenHooks& hooks,
                                 Services services = {}, QObject* parent = nullptr);
    ~RemoteScreenWindowController() override;

    // Brings the machine's open window forward (dialling again when its session is over: taken by
    // another viewer, refused, its passcode refused), also one opened another way (by ID, or as
    // ID@address), or makes, records and shows a new one.
    void open(const RemoteTarget& target) override;
    QSet<QString> openIDs() const override;
    void disconnect(const QString& key) override;
    // Ends every window's session and leaves the windows as they are: for a program that ends
    // with its display, with no event loop left to close them.
    void endSessions();
    // Removes the window from the table (it is deleted once its close has run).
    void forget(const QString& key);

    // The open window under the key, or null.
    ScreenWindow* window(const QString& key) const;

private:
    // The open window under the target's key, else one showing the machine of the target's ID.
    ScreenWindow* windowShowing(const RemoteTarget& target) const;
    void publish();

    QQmlEngine& engine_;
    RemoteScreenHooks& hooks_;
    const Services services_;
    std::unique_ptr<FileChooser> ownFiles_;
    RemoteScreenPreferences preferences_;
    RemoteScreenContext context_;
    std::map<QString, ScreenWindow*> openWindows_;
};

} // namespace ryn
