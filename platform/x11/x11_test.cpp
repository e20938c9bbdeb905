/*
 * Runs the X11 wrappers against a private Xvfb server that initTestCase starts. It covers
 * XDisplay's error traps and its survival of a lost connection, typed property reads, EWMH queries
 * and window control with and without a window manager, XFixes pointer-change notices, and RandR
 * layout reading, planning and mode changes. The fixture keeps one connection of its own,
 * display_, and builds Ewmh and WindowControl on it, while test windows are made through the
 * session's display. Tests that need a window manager, or must run without one, start or stop it
 * first, so the order of tests does not matter. The planning tests use layouts built by
 * threeDisplays and send nothing to the server.
 */
#include "platform/x11/ewmh.h"
#include "platform/x11/randr_display_services.h"
#include "platform/x11/randr_plan.h"
#include "platform/x11/randr_screens.h"
#include "platform/x11/test_window.h"
#include "platform/x11/window_control.h"
#include "platform/x11/x_cursor_changes.h"
#include "platform/x11/x_property.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <unistd.h>

using namespace ryn;

namespace {

// The longest time, in milliseconds, that any poll waits for a state the server or the window
// manager reaches later.
constexpr int waitMs = 10000;

// Three lit outputs 1, 2 and 3 on CRTCs 11, 12 and 13; output 2 is the primary one.
RandrLayout threeDisplays(QPoint first, QPoint second, QPoint third)
{
    RandrLayout layout;
    // Mode 103 (2560x1440) is offered only by output 1, so planningAModeChange can ask it for
    // output 1 and see the same request refused for output 2.
    layout.modes = {{101, 1920, 1080, 60}, {102, 1280, 1024, 60}, {103, 2560, 1440, 60}};
    layout.outputs = {{1, "DP-1", true, 11, {101, 103}}, {2, "eDP-1", true, 12, {101}}, {3, "HDMI-1", true, 13, {102}}};
    layout.crtcs = {{11, QRect(first, QSize(1920, 1080)), 101, 1, {1}},
                    {12, QRect(second, QSize(1920, 1080)), 101, 1, {2}},
                    {13, QRect(third, QSize(1280, 1024)), 102, 1, {3}}};
    // Makes output 2 the main screen, which mirrorsAreDisplaysThatStartWhereAnEarlierOneDoes then
    // prefers as a mirror source.
    layout.primary = 2;
    return layout;
}

// Flattens a plan into its target rectangles, in plan order (CRTCs 11, 12, 13 for these layouts),
// so that a whole plan can be checked in one QCOMPARE.
QList<QRect> boundsOf(const std::vector<RandrPlan::Crtc>& plan)
{
    QList<QRect> bounds;
    for (const RandrPlan::Crtc& crtc : plan)
        bounds << crtc.target.bounds;
    return bounds;
}

} // namespace

class X11Test : public QObject {
    Q_OBJECT

    XvfbSession session_;
    std::unique_ptr<XDisplay> display_; // the connection under test, apart from the test's own
    // Both are built on *display_ in initTestCase; being declared after it, they are destroyed
    // before it.
    std::unique_ptr<Ewmh> ewmh_;
    std::unique_ptr<WindowControl> control_;

    // Starts the manager only when none is running, so a run of tests that need one shares the
    // same manager.
    void requireWindowManager()
    {
        if (!ewmh_->windowManagerRunning())
            QVERIFY(session_.startWindowManager());
    }

    void requireNoWindowManager()
    {
        if (ewmh_->windowManagerRunning())
            QVERIFY(session_.stopWindowManager());
    }

    // frame() gives an optional, so a window whose frame cannot be read never matches and the poll
    // runs until waitMs.
    bool frameBecomes(XWindow window, QRect expected)
    {
        return QTest::qWaitFor([&] { return control_->frame(window) == expected; }, waitMs);
    }

private slots:
    // The order is fixed: the server must run before the connection opens, and Ewmh needs the
    // connection while WindowControl needs Ewmh.
    void initTestCase()
    {
        QVERIFY(session_.start());
        display_ = XDisplay::open(session_.displayName());
        QVERIFY(display_);
        ewmh_ = std::make_unique<Ewmh>(*display_);
        control_ = std::make_unique<WindowControl>(*ewmh_);
    }

    void anXErrorIsTrappedAndTheProgramGoesOn()
    {
        // A nested trap saves the outer trap's code and zeroes it, then puts it back when it ends,
        // so the BadWindow below is counted only by the inner trap.
        XErrorTrap outer(*display_);
        {
            XErrorTrap inner(*display_);
            XMapWindow(display_->raw(), 0x7ffffff);
            // errorCode syncs first, so the asynchronous error reply has come in before the code
            // is read.
            QCOMPARE(inner.errorCode(), BadWindow);
        }
        QCOMPARE(outer.errorCode(), 0);
        // Outside any trap an error is only logged.
        XUnmapWindow(display_->raw(), 0x7ffffff);
        // The sync makes the error arrive now; with no trap left on this connection, recordError
        // only writes it to the debug log.
        XSync(display_->raw(), False);
        QVERIFY(!display_->isLost());
        // The higher-level readers answer nothing for a window that does not exist, and
        // setPosition returns the X error code.
        QVERIFY(!XProperty::windowClass(*display_, 0x7ffffff));
        QVERIFY(!control_->frame(0x7ffffff));
        QCOMPARE(control_->setPosition(0x7ffffff, QPoint(1, 1)), int(BadWindow));
    }

    void aServerThatGoesAwayEndsNothing()
    {
        std::unique_ptr<XDisplay> orphan;
        {
            // Ending this block destroys the session, and the server orphan is connected to goes
            // with it.
            XvfbSession doomed;
            QVERIFY(doomed.start());
            orphan = XDisplay::open(doomed.displayName());
            QVERIFY(orphan);
        }
        // XDisplay::open with an empty name uses DISPLAY, so this points any such connection at
        // the server that is still running.
        qputenv("DISPLAY", session_.displayName());
        XErrorTrap trap(*orphan);
        // This request meets the broken socket: the exit handler XDisplay installs marks the
        // connection lost, and the process does not end.
        XMapWindow(orphan->raw(), orphan->root());
        QVERIFY(trap.failed());
        QVERIFY(orphan->isLost());
        Ewmh ewmh(*orphan);
        // Each reader on a lost connection returns empty or nothing.
        QVERIFY(ewmh.clientList().empty());
        QVERIFY(!ewmh.workArea());
        QVERIFY(!RandrLayout::read(*orphan));
    }

    void propertiesOfTheWrongTypeReadAsAbsent()
    {
        // The spec's second argument becomes the window's _NET_WM_PID, which is read back below as
        // 4242.
        TestWindow window(session_.display(), TestWindow::spec(QRect(0, 0, 100, 100), 4242));
        const auto pid = XProperty::cardinals(*display_, window.id(), "_NET_WM_PID");
        QVERIFY(pid);
        QCOMPARE(pid->front(), 4242u);
        QCOMPARE(ewmh_->processId(window.id()), 4242);
        const auto windowClass = XProperty::windowClass(*display_, window.id());
        QVERIFY(windowClass);
        QCOMPARE(windowClass->instance, QStringLiteral("testapp"));
        QCOMPARE(windowClass->className, QStringLiteral("TestApp"));

        // Replaces the CARDINAL property with one holding atoms; readers that ask for CARDINAL or
        // WINDOW data then see it as absent and not as garbage.
        window.setAtoms("_NET_WM_PID", {"WM_CLASS"});
        QVERIFY(!XProperty::cardinals(*display_, window.id(), "_NET_WM_PID"));
        QVERIFY(!ewmh_->processId(window.id()));
        QVERIFY(XProperty::windows(*display_, window.id(), "_NET_WM_PID").empty());
    }

    void withoutAWindowManagerWindowsAreHandledDirectly()
    {
        requireNoWindowManager();
        TestWindow window(session_.display(), TestWindow::spec(QRect(50, 60, 300, 200)));
        QVERIFY(window.show());
        // The window must still be listed without a manager, and its frame equals the geometry it
        // asked for, since nothing decorates it.
        QVERIFY(!ewmh_->windowManagerRunning());
        const std::vector<XWindow> clients = ewmh_->clientList();
        QVERIFY(std::find(clients.begin(), clients.end(), window.id()) != clients.end());
        QCOMPARE(control_->frame(window.id()), QRect(50, 60, 300, 200));

        QCOMPARE(control_->setFrame(window.id(), QRect(10, 20, 500, 400)), 0);
        QVERIFY(frameBecomes(window.id(), QRect(10, 20, 500, 400)));
        QCOMPARE(control_->activate(window.id()), 0);
        // Checked at once, without a wait, because with no manager the activation is carried out
        // directly.
        QCOMPARE(ewmh_->activeWindow(), window.id());
        QCOMPARE(control_->close(window.id()), 0);
        QVERIFY(QTest::qWaitFor([&] { return window.closeRequested(); }, waitMs));
    }

    // The watcher of pointer changes, on a connection of its own, hears of one when the pointer
    // comes over a window that shows another cursor, or leaves it, and not when it moves within it.
    void cursorChangesComeWithAnotherPointer()
    {
        requireNoWindowManager();
        // A connection of its own, since XCursorChanges reads every event on its connection.
        const auto watched = XDisplay::open(session_.displayName());
        QVERIFY(watched);
        XCursorChanges changes(*watched);
        Display* raw = session_.display().raw();
        const auto moveTo = [&](QPoint to) {
            XWarpPointer(raw, 0, DefaultRootWindow(raw), 0, 0, 0, 0, to.x(), to.y());
            XSync(raw, False);
        };
        // The pointer is parked outside the 100x100 window before the window is mapped, so mapping
        // changes nothing under it.
        moveTo(QPoint(300, 300));
        TestWindow text(session_.display(), TestWindow::spec(QRect(0, 0, 100, 100)));
        const Cursor iBeam = XCreateFontCursor(raw, XC_xterm);
        XDefineCursor(raw, text.id(), iBeam);
        QVERIFY(text.show());
        // The first call always answers true; the second call answers false, since the pointer
        // still shows the root's cursor.
        QVERIFY(changes.changed());
        QVERIFY(!changes.changed());
        moveTo(QPoint(50, 50));
        // Coming over the window makes the server show the I-beam cursor, and XFixes sends a
        // notice.
        QVERIFY(QTest::qWaitFor([&] { return changes.changed(); }, waitMs));
        moveTo(QPoint(60, 70));
        // Waits long enough for any notice to arrive before checking that none came, since the
        // move stays inside the same cursor.
        QTest::qWait(300);
        QVERIFY(!changes.changed());
        moveTo(QPoint(300, 300));
        QVERIFY(QTest::qWaitFor([&] { return changes.changed(); }, waitMs));
        XFreeCursor(raw, iBeam);
    }

    void theWindowManagerReportsClientsFramesAndTheActiveWindow()
    {
        requireWindowManager();
        TestWindow first(session_.display(), TestWindow::spec(QRect(100, 100, 400, 300), 11));
        // The third argument gives the window types; a dock is kept out of the normal layer.
        TestWindow dock(session_.display(), TestWindow::spec(QRect(0, 0, 1280, 30), {}, {"_NET_WM_WINDOW_TYPE_DOCK"}));
        QVERIFY(first.show());
        QVERIFY(ewmh_->isNormalLayer(first.id()));
        QVERIFY(!ewmh_->isNormalLayer(dock.id()));

        // The frame is the client grown by the decorations, e.g. client (110,130,400,300) with
        // extents left 2, right 2, top 25, bottom 2 gives frame (108,105,404,327).
        const FrameExtents extents = ewmh_->frameExtents(first.id());
        QVERIFY(extents.top > 0);
        const QRect client = first.clientGeometry();
        QCOMPARE(control_->frame(first.id()),
                 client.adjusted(-extents.left, -extents.top, extents.right, extents.bottom));

        QCOMPARE(control_->activate(first.id()), 0);
        // Polled, because the manager carries out the activation later.
        QVERIFY(QTest::qWaitFor([&] { return ewmh_->activeWindow() == first.id(); }, waitMs));
    }

    void framesAreSetExactly_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::newRow("half") << QRect(0, 0, 640, 800);
        QTest::newRow("quarter") << QRect(640, 400, 640, 400);
        // Odd sizes and positions, which would show any halving or rounding when the frame is
        // turned into client geometry.
        QTest::newRow("odd") << QRect(333, 77, 501, 299);
    }

    void framesAreSetExactly()
    {
        QFETCH(QRect, frame);
        requireWindowManager();
        TestWindow window(session_.display(), {});
        QVERIFY(window.show());
        QCOMPARE(control_->setFrame(window.id(), frame), 0);
        QVERIFY(frameBecomes(window.id(), frame));
        // setPosition keeps the frame's size, and setSize keeps the position just set.
        QCOMPARE(control_->setPosition(window.id(), QPoint(20, 30)), 0);
        QVERIFY(frameBecomes(window.id(), QRect(QPoint(20, 30), frame.size())));
        QCOMPARE(control_->setSize(window.id(), QSize(300, 250)), 0);
        QVERIFY(frameBecomes(window.id(), QRect(20, 30, 300, 250)));
    }

    void configureChangesCanBeAwaited()
    {
        requireWindowManager();
        TestWindow window(session_.display(), {});
        QVERIFY(window.show());
        // The watch exists before the request is sent, so the configure notice that request causes
        // comes while it is already watching.
        WindowControl::Watch watch(*control_, window.id());
        QCOMPARE(control_->setPosition(window.id(), QPoint(70, 80)), 0);
        QVERIFY(watch.waitForConfigure(std::chrono::milliseconds(waitMs)));
        QCOMPARE(control_->frame(window.id())->topLeft(), QPoint(70, 80));
    }

    void minimiseFullScreenAndClose()
    {
        requireWindowManager();
        TestWindow window(session_.display(), {});
        QVERIFY(window.show());
        QVERIFY(window.minimise());
        QVERIFY(ewmh_->isMinimised(window.id()));
        QVERIFY(!ewmh_->isViewable(window.id()));
        QCOMPARE(control_->unminimise(window.id()), 0);
        QVERIFY(QTest::qWaitFor([&] { return !ewmh_->isMinimised(window.id()) && ewmh_->isViewable(window.id()); }, waitMs));

        // Clears any earlier state, so that the request below turns full screen on from a known
        // start.
        window.setAtoms("_NET_WM_STATE", {});
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.id();
        event.xclient.message_type = display_->atom("_NET_WM_STATE");
        event.xclient.format = 32;
        // As the EWMH standard sets out, 1 means add the state; the message goes to the root with
        // both substructure masks so that the manager receives it.
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = static_cast<long>(display_->atom("_NET_WM_STATE_FULLSCREEN"));
        XSendEvent(display_->raw(), display_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        QVERIFY(QTest::qWaitFor([&] { return control_->isFullScreen(window.id()); }, waitMs));
        QCOMPARE(control_->leaveFullScreen(window.id()), 0);
        QVERIFY(QTest::qWaitFor([&] { return !control_->isFullScreen(window.id()); }, waitMs));

        QCOMPARE(control_->close(window.id()), 0);
        QVERIFY(QTest::qWaitFor([&] { return window.closeRequested(); }, waitMs));
    }

    void theWorkAreaLeavesOutDocks()
    {
        requireWindowManager();
        // Before any dock, the work area is the whole 1280x800 screen.
        QCOMPARE(ewmh_->workArea(), QRect(0, 0, 1280, 800));
        TestWindow dock(session_.display(), TestWindow::spec(QRect(0, 0, 1280, 40), {}, {"_NET_WM_WINDOW_TYPE_DOCK"}));
        // The strut reserves 40 pixels at the top, from x 0 to 1279, so the work area shrinks to y
        // 40..800, that is (0,40,1280,760).
        dock.setCardinals("_NET_WM_STRUT_PARTIAL", {0, 0, 40, 0, 0, 0, 0, 0, 0, 1279, 0, 0});
        QVERIFY(dock.show());
        QVERIFY(QTest::qWaitFor([&] { return ewmh_->workArea() == QRect(0, 40, 1280, 760); }, waitMs));
    }

    void mirrorsAreDisplaysThatStartWhereAnEarlierOneDoes()
    {
        // Outputs 1 and 2 both start at (0,0); the main output 2 is the source and output 1 its
        // mirror, even though output 1 comes earlier.
        const RandrLayout layout = threeDisplays(QPoint(0, 0), QPoint(0, 0), QPoint(1920, 0));
        QCOMPARE(layout.mainScreen(), 2u);
        QCOMPARE(layout.mirrorSource(1), 2u);
        QCOMPARE(layout.mirrorSource(2), 0u);
        QCOMPARE(layout.mirrorSource(3), 0u);
        // Decided from the name alone: eDP-1 counts as built in and DP-1 does not.
        QVERIFY(RandrLayout::isBuiltIn(layout.output(2)->name));
        QVERIFY(!RandrLayout::isBuiltIn(layout.output(1)->name));
        const RandrLayout apart = threeDisplays(QPoint(1920, 0), QPoint(0, 0), QPoint(1920, 0));
        QCOMPARE(apart.mirrorSource(1), 0u);
        // With 1 and 3 both at (1920,0), the earlier output 1 is the source.
        QCOMPARE(apart.mirrorSource(3), 1u);
    }

    void planningMirroringOnAndOff()
    {
        const RandrLayout sideBySide = threeDisplays(QPoint(1920, 0), QPoint(0, 0), QPoint(3840, 0));
        // Each pair is an output and the output it should mirror; 1 and 3 move to output 2's
        // origin, and the screen shrinks to the largest extent, 1920x1080.
        const auto on = RandrPlan::make(sideBySide, {}, {{1, 2}, {3, 2}});
        QVERIFY(on);
        QCOMPARE(boundsOf(*on), (QList<QRect> {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), QRect(0, 0, 1280, 1024)}));
        QCOMPARE(RandrPlan::screenSize(*on), QSize(1920, 1080));

        const RandrLayout mirrored = threeDisplays(QPoint(0, 0), QPoint(0, 0), QPoint(0, 0));
        // Source 0 ends mirroring: the outputs are laid side by side from x 0, so the screen width
        // is 1920+1920+1280 = 5120.
        const auto off = RandrPlan::make(mirrored, {}, {{1, 0}, {3, 0}});
        QVERIFY(off);
        QCOMPARE(boundsOf(*off),
                 (QList<QRect> {QRect(1920, 0, 1920, 1080), QRect(0, 0, 1920, 1080), QRect(3840, 0, 1280, 1024)}));
        QCOMPARE(RandrPlan::screenSize(*off), QSize(5120, 1080));
        // Output 2 is already at (0,0), so its CRTC needs no change.
        QVERIFY(!(*off)[1].changed);

        // An unknown source or an unknown output gives no plan at all.
        QVERIFY(!RandrPlan::make(sideBySide, {}, {{1, 99}}));
        QVERIFY(!RandrPlan::make(sideBySide, {}, {{99, 2}}));
    }

    void planningAModeChange()
    {
        const RandrLayout layout = threeDisplays(QPoint(1920, 0), QPoint(0, 0), QPoint(3840, 0));
        const auto plan = RandrPlan::make(layout, {{1, 103}}, {});
        QVERIFY(plan);
        // The CRTC keeps its position and takes the new mode's size, while CRTC 13 is left as it
        // is.
        QCOMPARE((*plan)[0].target.bounds, QRect(1920, 0, 2560, 1440));
        QCOMPARE((*plan)[0].target.mode, 103u);
        QVERIFY((*plan)[0].changed && !(*plan)[2].changed);
        // Output 2 does not offer mode 103, and 999 is not a mode, so both requests are refused.
        QVERIFY(!RandrPlan::make(layout, {{2, 103}}, {}));
        QVERIFY(!RandrPlan::make(layout, {{1, 999}}, {}));
    }

    void randrListsTheVirtualScreen()
    {
        const auto layout = RandrLayout::read(*display_);
        QVERIFY(layout);
        // The Xvfb session has a single lit output covering the 1280x800 screen.
        const auto screens = layout->activeScreens();
        QCOMPARE(screens.size(), size_t(1));
        QCOMPARE(screens.front().bounds, QRect(0, 0, 1280, 800));
        QCOMPARE(layout->mainScreen(), screens.front().id);

        // The services get a connection of their own, handed over to them.
        RandrDisplayServices services(XDisplay::open(session_.displayName()));
        QCOMPARE(services.activeDisplays(), std::vector<quint32> {screens.front().id});
        QVERIFY(services.isMain(screens.front().id));
        QVERIFY(!services.isBuiltIn(screens.front().id));
        QCOMPARE(services.mirrorsDisplay(screens.front().id), 0u);
        QCOMPARE(services.pixelSize(screens.front().id), QSize(1280, 800));
        QVERIFY(!services.allModes(12345));
    }

    void randrChangesTheMode()
    {
        RandrDisplayServices services(XDisplay::open(session_.displayName()));
        const quint32 screen = services.mainDisplay();
        // Adds a mode to the output, so below it offers its original mode and this one.
        const quint32 small = session_.addMode(QSize(800, 600));
        QVERIFY(small != 0);
        const auto modes = services.allModes(screen);
        QVERIFY(modes);
        QCOMPARE(modes->size(), size_t(2));
        // Kept so that the mode can be put back; the later tests expect 1280x800.
        const qint32 original = services.currentMode(screen)->id;

        auto configuration = services.beginConfiguration();
        QVERIFY(configuration);
        configuration->setMode(screen, static_cast<qint32>(small));
        QCOMPARE(configuration->complete(), 0);
        QCOMPARE(services.currentMode(screen)->width, 800);
        QCOMPARE(services.currentMode(screen)->height, 600);
        QCOMPARE(qRound(services.currentMode(screen)->refresh), 60);
        // Read on display_, a different connection, to show that the root screen size followed the
        // mode.
        QCOMPARE(RandrLayout::read(*display_)->screenSize, QSize(800, 600));

        configuration = services.beginConfiguration();
        configuration->setMode(screen, original);
        QCOMPARE(configuration->complete(), 0);
        QCOMPARE(RandrLayout::read(*display_)->screenSize, QSize(1280, 800));

        // A mode the output does not offer changes nothing.
        configuration = services.beginConfiguration();
        configuration->setMode(screen, 999999);
        QVERIFY(configuration->complete() != 0);
        QCOMPARE(services.currentMode(screen)->id, original);
    }

    // The rectangles follow a mode change as soon as RandR tells of it.
    void screensFollowTheirModes()
    {
        // Opened by name on its own connection; bounds(nullopt) gives the main screen, and an
        // unknown id gives nothing.
        const auto screens = RandrScreens::open(session_.displayName());
        QVERIFY(screens);
        QCOMPARE(screens->bounds(std::nullopt), std::optional<QRect>(QRect(0, 0, 1280, 800)));
        RandrDisplayServices services(XDisplay::open(session_.displayName()));
        const quint32 screen = services.mainDisplay();
        QCOMPARE(screens->bounds(screen), std::optional<QRect>(QRect(0, 0, 1280, 800)));
        QCOMPARE(screens->bounds(12345), std::nullopt);
        const std::optional<DisplayServices::Mode> original = services.currentMode(screen);
        QVERIFY(original);
        const auto setMode = [&](qint32 mode) {
            auto configuration = services.beginConfiguration();
            configuration->setMode(screen, mode);
            return configuration->complete() == 0;
        };
        QVERIFY(setMode(qint32(session_.addMode(QSize(1024, 768)))));
        // Polled, since screens hears of the change only when RandR's notice reaches its
        // connection.
        QTRY_COMPARE(screens->bounds(screen), std::optional<QRect>(QRect(0, 0, 1024, 768)));
        QVERIFY(setMode(original->id));
        QTRY_COMPARE(screens->bounds(std::nullopt), std::optional<QRect>(QRect(0, 0, 1280, 800)));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(X11Test)
#include "x11_test.moc"
