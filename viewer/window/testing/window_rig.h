#pragma once

#include "protocol/store/device_book.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/test_host.h"
#include "viewer/window/remote_screen_window.h"
#include "viewer/window/testing/fake_file_chooser.h"
#include "viewer/window/testing/fake_remote_screens.h"
#include "viewer/window/testing/fake_shortcut_groups.h"
#include "viewer/window/testing/quadrant_picture.h"

#include <QQmlEngine>

#include <memory>
#include <optional>

namespace ryn {
class ScreenWindow;
}

namespace ryn::test {

// Remote-screen windows for a test: the controller with the hooks, file chooser and shortcut
// groups faked, the book in the program's data folder, the texts in the chosen language, and test
// hosts on loopback to open windows for. New for every test function; the program log comes from
// start(), once.
class WindowRig {
public:
    // Short notices and status pauses, so that tests need not wait for the real ones.
    static RemoteScreenTimes shortTimes() { return {std::chrono::milliseconds(300), 0.6}; }

    explicit WindowRig(L10n::Lang lang = L10n::Lang::vi, RemoteScreenTimes times = shortTimes());
    ~WindowRig();

    // The program log in a temporary folder for the whole run; before anything is logged.
    static bool start();

    QQmlEngine& engine() { return engine_; }
    DeviceBook& book() { return book_; }
    FakeRemoteScreenHooks& hooks() { return hooks_; }
    FakeFileChooser& files() { return files_; }
    FakeShortcutGroups& groups() { return groups_; }
    ClientTestServices& world() { return world_; }
    RemoteScreenWindowController& controller() { return *controller_; }

    // A host on loopback (the test's own, made here) and the target that reaches it by address.
    TestHost& startHost(TestHost::Options options = {});
    TestHost& host() { return *host_; }
    RemoteTarget targetOf(const QString& name) const;
    // Opens the window for the host and waits until it is on screen and, when asked, until the
    // session is up; null when it did not get there.
    ScreenWindow* openHost(const QString& name, bool waitConnected = true);
    // The host describes a screen of that size (or of `screen`) and sends `count` pictures of the
    // quadrants at that size, compressed by the project's encoder (H.264), a frame time apart.
    bool sendPictures(QSize size, const Quadrants& quadrants = {}, int count = 3, std::optional<QSize> screen = {});

private:
    ClientTestServices world_;
    QQmlEngine engine_;
    DeviceBook book_;
    FakeRemoteScreenHooks hooks_;
    FakeFileChooser files_;
    FakeShortcutGroups groups_;
    std::unique_ptr<RemoteScreenWindowController> controller_;
    std::unique_ptr<TestHost> host_;
};

} // namespace ryn::test
