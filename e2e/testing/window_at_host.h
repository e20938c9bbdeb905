#pragma once

#include "base/testing/temporary_home.h"
#include "bench/session/host_process.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/testing/window_test_main.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace ryn::test {

// A remote-screen window on the viewer's X server, in session with the session program's host half
// serving another private X server.
class WindowAtHost {
public:
    explicit WindowAtHost(XvfbSession& hostDisplay) : hostDisplay_(hostDisplay) {}

    // Starts the host, opens the window for it and waits until the session is connected; null
    // when it did not get there.
    ScreenWindow* open(int timeoutMs)
    {
        if (!WindowRig::start() || !home_.isValid())
            return nullptr;
        host_ = std::make_unique<bench::HostProcess>(
            bench::HostProcess::Setup{QStringLiteral(RYN_SESSION_PROGRAM), hostDisplay_.displayName(), home_.path(), 0, {}, {}});
        if (!host_->start())
            return nullptr;
        rig_ = std::make_unique<WindowRig>();
        RemoteTarget target;
        target.device.name = QStringLiteral("Máy chủ thử");
        target.device.deviceID = host_->machineID();
        target.address = QStringLiteral("127.0.0.1");
        target.port = host_->port();
        target.passcode = host_->passcode();
        rig_->controller().open(target);
        ScreenWindow* window = rig_->controller().window(target.key());
        const bool connected = window && QTest::qWaitForWindowExposed(window->window(), timeoutMs)
            && QTest::qWaitFor([window] { return window->client().state() == StreamClient::State::connected; },
                               timeoutMs);
        return connected ? window : nullptr;
    }

    void close()
    {
        rig_.reset();
        host_.reset();
    }

private:
    XvfbSession& hostDisplay_;
    QTemporaryDir home_;
    std::unique_ptr<bench::HostProcess> host_;
    std::unique_ptr<WindowRig> rig_;
};

// Runs a test given the host's X server and the viewer's, each private; the viewer's has a window
// manager, and the host's one when asked.
template <typename Test>
int runAtHost(int argc, char** argv, QSize hostScreen, bool hostWindowManager)
{
    TemporaryHome home;
    XvfbSession hostDisplay;
    XvfbSession viewerDisplay;
    // The viewer's server comes last: $DISPLAY names it when the application connects.
    if (!home.start() || !hostDisplay.start(hostScreen) || (hostWindowManager && !hostDisplay.startWindowManager())
        || !viewerDisplay.start(QSize(1600, 1000)) || !viewerDisplay.startWindowManager()) {
        std::fprintf(stderr, "no private X servers\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    Test test(hostDisplay, viewerDisplay);
    const int failed = QTest::qExec(&test, argc, argv);
    keepGlDriversLoaded();
    return failed;
}

} // namespace ryn::test
