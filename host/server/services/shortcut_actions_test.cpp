/*
 * Runs the viewer's named shortcuts end to end against a private X server with a window manager. A
 * session host carries a ShortcutActions service with a short close grace, and an admitted viewer
 * sends it sealed action messages. Each test makes its own test windows, sends names, and judges
 * the result two ways: through EWMH queries on the shared Workspace, and through the stream log.
 * The server, viewer, snapper and X server are made once and shared by every test, so each test
 * must leave the desktop usable for the next one.
 */
#include "host/server/services/shortcut_actions.h"

#include "host/control/snap_position.h"
#include "host/server/testing/admitted_viewer.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xlib.h>

#include <unistd.h>

using namespace ryn;
using test::ServerFixture;
using test::TestViewer;

namespace {

// Generous, so a loaded machine's window manager has time to act before a check gives up.
constexpr int waitMs = 20000;
const QRect start(200, 150, 400, 300);
// Far shorter than the service's default, so the force-quit tests finish quickly; tests that
// expect no end wait three times this long.
constexpr std::chrono::milliseconds closeGrace {500};

} // namespace

// The viewer's named shortcuts, sent by a viewer, on a private X server with a window manager.
class ShortcutActionsTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    // Members are destroyed in reverse order, so the snapper and the X server outlive the host and
    // its service, as the ShortcutActions constructor asks of the snapper.
    XvfbSession xvfb_;
    std::unique_ptr<WindowSnapper> snapper_;
    std::unique_ptr<ServerFixture> host_;
    std::unique_ptr<TestViewer> viewer_;

    Ewmh& ewmh() { return *Workspace::shared().ewmh(); }
    WindowControl& control() { return *Workspace::shared().windows(); }
    // A window the X server ended with its application's connection drops out of this list;
    // forceQuit waits for that.
    bool isClient(XWindow window)
    {
        const std::vector<XWindow> clients = ewmh().clientList();
        return std::find(clients.begin(), clients.end(), window) != clients.end();
    }
    // The payload is the bare action name, which control::ShortcutAction::decode reads on the
    // host's side.
    void send(const QByteArray& name) { viewer_->sendSealed(StreamMessage::action, name); }
    static QString log() { return test::TemporaryStreamLog::contents(); }

    // Shows the window and makes it the active one.
    bool activate(TestWindow& window)
    {
        if (!window.show())
            return false;
        control().activate(window.id());
        // Activation goes through the window manager and takes effect later, so the active window
        // is polled rather than checked once.
        return QTest::qWaitFor([&] { return ewmh().activeWindow() == window.id(); }, waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        QVERIFY(xvfb_.start(QSize(1280, 800)));
        // The window manager must be up before any service request: showDesktop and minimise do
        // nothing without one.
        QVERIFY(xvfb_.startWindowManager());
        // A loaded machine's window manager may take its time to carry a snap out.
        WindowSnapperTiming timing;
        timing.settleWait = std::chrono::milliseconds(2000);
        snapper_ = std::make_unique<WindowSnapper>(timing);
        host_ = std::make_unique<ServerFixture>();
        QVERIFY(host_->started);
        // The service is added on the server queue, where handleMessage asserts it runs. Using
        // sync means it is registered before the viewer is admitted and sends anything.
        host_->server.queue().sync([this] {
            host_->server.addService(
                std::make_shared<ShortcutActions>(host_->server, xvfb_.displayName(), *snapper_, ShortcutActionsTiming {closeGrace}));
        });
        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
    }

    void cleanupTestCase()
    {
        // The viewer goes before the host it is connected to.
        viewer_.reset();
        host_.reset();
    }

    // Drops the snapper's cached focused window, so the next test's snap finds its own window
    // rather than one already destroyed.
    void cleanup() { snapper_->resetFocusedWindowCache(); }

    // Shows the desktop, and brings the windows back the second time.
    void showDesktopGoesBackAndForth()
    {
        TestWindow window(xvfb_.display(), TestWindow::spec(start));
        QVERIFY(activate(window));
        // The desktop must start hidden; otherwise the first toggle would bring windows back
        // instead of hiding them.
        QVERIFY(!ewmh().showingDesktop());
        send("showDesktop");
        QTRY_VERIFY_WITH_TIMEOUT(ewmh().showingDesktop() && !ewmh().isViewable(window.id()), waitMs);
        send("showDesktop");
        QTRY_VERIFY_WITH_TIMEOUT(!ewmh().showingDesktop() && ewmh().isViewable(window.id()), waitMs);
        // The name appears quoted, as runAction logs every action it receives.
        QVERIFY(log().contains(QStringLiteral("hành động: \"showDesktop\"")));
    }

    void minimiseHidesTheActiveWindow()
    {
        // A second shown window that is never activated checks that only the active window is
        // minimised.
        TestWindow other(xvfb_.display(), TestWindow::spec(start.translated(300, 200)));
        TestWindow window(xvfb_.display(), TestWindow::spec(start));
        QVERIFY(other.show());
        QVERIFY(activate(window));
        send("minimise");
        QTRY_VERIFY_WITH_TIMEOUT(ewmh().isMinimised(window.id()) && !ewmh().isViewable(window.id()), waitMs);
        QVERIFY(!ewmh().isMinimised(other.id()));
    }

    // Each tiling action puts the active window on its half of the display, or over all of it.
    void tilePutsTheActiveWindowInItsPlace_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("position");
        QTest::newRow("left") << QByteArray("tileLeft") << int(SnapPosition::left);
        QTest::newRow("right") << QByteArray("tileRight") << int(SnapPosition::right);
        QTest::newRow("top") << QByteArray("tileTop") << int(SnapPosition::top);
        QTest::newRow("bottom") << QByteArray("tileBottom") << int(SnapPosition::bottom);
        QTest::newRow("fill") << QByteArray("tileFill") << int(SnapPosition::full);
    }

    void tilePutsTheActiveWindowInItsPlace()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, position);
        TestWindow window(xvfb_.display(), TestWindow::spec(start));
        QVERIFY(activate(window));
        send(name);
        // The expected frame comes from SnapPosition::frame over the snapper's own area, not from
        // the 1280x800 screen size.
        const std::optional<QRect> area = snapper_->visibleFrameTopLeft(std::nullopt);
        QVERIFY(area);
        const QRect half = SnapPosition::frame(position, *area).toRect();
        // The snap reaches the main thread through onMain and then waits on the window manager, so
        // the frame is polled.
        QVERIFY(QTest::qWaitFor([&] { return control().frame(window.id()) == half; }, waitMs));
    }

    // The active window's application is asked to close it; one that does not within the grace
    // time loses its X connection, unless it is this program.
    void forceQuit_data()
    {
        QTest::addColumn<bool>("closesWhenAsked");
        QTest::addColumn<bool>("ownProcess");
        QTest::addColumn<bool>("ended");
        // A window destroyed before the grace ends is no longer a client, so it is not ended; a
        // window left open is ended; one carrying this process's pid is skipped.
        QTest::newRow("closes when asked") << true << false << false;
        QTest::newRow("stays open") << false << false << true;
        QTest::newRow("this program's own") << false << true << false;
    }

    void forceQuit()
    {
        QFETCH(bool, closesWhenAsked);
        QFETCH(bool, ownProcess);
        QFETCH(bool, ended);
        // The application's own connection, which ending it closes.
        const std::unique_ptr<XDisplay> application = XDisplay::open(xvfb_.displayName());
        QVERIFY(application);
        auto window = std::make_unique<TestWindow>(
            *application, TestWindow::spec(start, ownProcess ? std::optional<qint32>(::getpid()) : std::nullopt));
        const XWindow id = window->id();
        QVERIFY(activate(*window));
        send("forceQuit");
        // The service always asks the application to close first; only the later grace check
        // decides whether to end it.
        QVERIFY(QTest::qWaitFor([&] { return window->closeRequested(); }, waitMs));
        // Destroying the window inside the grace period removes it from the client list before the
        // service checks.
        if (closesWhenAsked)
            window.reset();
        const auto connectionEnded = [&] {
            // A round trip to the server is what makes a killed connection show up as lost.
            XSync(application->raw(), False);
            return application->isLost();
        };
        if (ended) {
            QVERIFY(QTest::qWaitFor(connectionEnded, waitMs));
            QTRY_VERIFY_WITH_TIMEOUT(!isClient(id), waitMs);
            QVERIFY(log().contains(QStringLiteral("forceQuit: cửa sổ chưa đóng")));
        } else {
            // Three grace periods leave the scheduled check ample time to run, had it chosen to
            // end anything.
            QTest::qWait(int(closeGrace.count()) * 3);
            QVERIFY(!connectionEnded());
        }
        window.reset();
    }

    // A focused desktop window is no application's window: it is neither minimised nor closed.
    void theDesktopIsLeftAlone()
    {
        // A desktop-type window over the whole display can hold the focus but is not in the normal
        // layer, so the service refuses to act on it.
        TestWindow desktop(xvfb_.display(), TestWindow::spec(QRect(0, 0, 1280, 800), std::nullopt,
                                                             {"_NET_WM_WINDOW_TYPE_DESKTOP"}));
        QVERIFY(activate(desktop));
        const qsizetype before = log().size();
        send("minimise");
        send("forceQuit");
        // Only the log after `before` is counted: one refusal line from minimise and one from
        // forceQuit.
        QTRY_COMPARE_WITH_TIMEOUT(log().mid(before).count(QStringLiteral("không có cửa sổ app nào đang dùng")), 2, waitMs);
        QTest::qWait(int(closeGrace.count()) * 3);
        QVERIFY(!desktop.closeRequested());
        QVERIFY(ewmh().isViewable(desktop.id()));
    }

    void actionsThisDesktopLacksAreOnlyLogged_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("missionControl") << QByteArray("missionControl") << QStringLiteral("không có missionControl");
        QTest::newRow("appWindows") << QByteArray("appWindows") << QStringLiteral("không có appWindows");
        QTest::newRow("spotlight") << QByteArray("spotlight") << QStringLiteral("không có spotlight");
        QTest::newRow("launchpad") << QByteArray("launchpad") << QStringLiteral("không có launchpad");
        // An unknown name matches no branch in runAction, so the only trace is the line it logs
        // before dispatching.
        QTest::newRow("unknown") << QByteArray("rm -rf /") << QStringLiteral("hành động: \"rm -rf /\"");
    }

    void actionsThisDesktopLacksAreOnlyLogged()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, line);
        TestWindow window(xvfb_.display(), TestWindow::spec(start));
        QVERIFY(activate(window));
        // The frame is recorded first to show afterwards that nothing was tiled or moved.
        const std::optional<QRect> frame = control().frame(window.id());
        send(name);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(line), waitMs);
        // A short pause for any wrong effect to appear after the log line.
        QTest::qWait(200);
        QVERIFY(!ewmh().showingDesktop() && ewmh().isViewable(window.id()) && !window.closeRequested());
        QCOMPARE(control().frame(window.id()), frame);
    }

    void aNameThatIsNotUtf8IsDroppedUnlogged()
    {
        const qsizetype before = log().size();
        // Not valid UTF-8: decode yields nothing, so handleMessage drops it before runAction can
        // log it.
        send("show\xff");
        // A marker sent after it is logged; nothing came before it.
        send("marker");
        QTRY_VERIFY_WITH_TIMEOUT(log().mid(before).contains(QStringLiteral("hành động: \"marker\"")), waitMs);
        // Exactly one action line since `before`: the marker's, and none for the bad name.
        QCOMPARE(log().mid(before).count(QStringLiteral("hành động:")), 1);
    }

    void withoutAWindowManagerNothingIsHidden()
    {
        TestWindow window(xvfb_.display(), TestWindow::spec(start));
        QVERIFY(window.show());
        // The window manager is stopped only after the window is shown and mapped; both actions
        // then check for a window manager and return without acting.
        QVERIFY(xvfb_.stopWindowManager());
        send("showDesktop");
        send("minimise");
        QTest::qWait(300);
        QVERIFY(ewmh().isViewable(window.id()));
        QVERIFY(!ewmh().isMinimised(window.id()));
        // Restarted so the shared X server is left with a window manager for any test after this
        // one.
        QVERIFY(xvfb_.startWindowManager());
    }
};

QTEST_GUILESS_MAIN(ShortcutActionsTest)
#include "shortcut_actions_test.moc"
