/*
 * Drives the window command service on a virtual X display with a window manager: a server fixture
 * gets a `WindowCommands` built on the test's own snapper, and one admitted viewer sends it sealed
 * `windowCommand` JSON. Before each test a fresh window is shown, made the active one and framed
 * at `start`. Results are read back from the workspace's window control and, for failures, from
 * the server's log since the command was sent. After each test the window goes and the snapper's
 * cached focused window is dropped.
 */
#include "host/server/services/window_commands.h"

#include "host/control/snap_position.h"
#include "host/server/testing/admitted_viewer.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <X11/Xlib.h>

using namespace ryn;
using test::ServerFixture;
using test::TestViewer;

namespace {

// A bound for every wait on the window manager or the server; a check that passes returns as soon
// as its condition holds.
constexpr int waitMs = 20000;
// Where each test's window starts, and the base of each expected frame: three moves of dx 5 end at
// x 215, y 150, size 400x300.
const QRect start(200, 150, 400, 300);

QByteArray command(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class WindowCommandsTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    XvfbSession xvfb_;
    std::unique_ptr<WindowSnapper> snapper_;
    std::unique_ptr<ServerFixture> host_;
    std::unique_ptr<TestViewer> viewer_;
    std::unique_ptr<TestWindow> window_;

    WindowControl& control() { return *Workspace::shared().windows(); }
    std::optional<QRect> frame() { return control().frame(window_->id()); }
    // Polls until the window's frame equals `expected`; it fails after `waitMs`, and also while
    // the window has no frame at all.
    bool frameBecomes(QRect expected)
    {
        return QTest::qWaitFor([&] { return frame() == expected; }, waitMs);
    }
    void send(const QJsonObject& object) { viewer_->sendSealed(StreamMessage::windowCommand, command(object)); }
    // Taken before a command, it serves as an offset, so later checks read only what was logged
    // after it.
    static qsizetype logSize() { return test::TemporaryStreamLog::contents().size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        QVERIFY(xvfb_.start(QSize(1280, 800)));
        QVERIFY(xvfb_.startWindowManager());
        // A loaded machine's window manager may take its time to carry a step out.
        WindowSnapperTiming timing;
        timing.settleWait = std::chrono::milliseconds(2000);
        snapper_ = std::make_unique<WindowSnapper>(timing);
        host_ = std::make_unique<ServerFixture>();
        QVERIFY(host_->started);
        // Services are added on the server queue, and `sync` returns only once this one is in
        // place, before the viewer is admitted.
        host_->server.queue().sync([this] { host_->server.addService(std::make_shared<WindowCommands>(host_->server, *snapper_)); });
        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
    }
    void cleanupTestCase()
    {
        // The viewer goes before the fixture it is connected to.
        viewer_.reset();
        host_.reset();
    }

    // A focused window framed where the tests expect it.
    void init()
    {
        window_ = std::make_unique<TestWindow>(xvfb_.display(), TestWindow::spec(start));
        QVERIFY(window_->show());
        control().activate(window_->id());
        // Framing waits for activation, so the window manager's own placement of a newly shown
        // window cannot undo `start`.
        QVERIFY(QTest::qWaitFor([&] { return Workspace::shared().ewmh()->activeWindow() == window_->id(); }, waitMs));
        control().setFrame(window_->id(), start);
        QVERIFY(frameBecomes(start));
    }
    void cleanup()
    {
        window_.reset();
        // The next test's window is another one.
        snapper_->resetFocusedWindowCache();
    }

    // Three moves within one frame are one step of their sum: the window manager hears of one
    // new place, never of the ones between.
    void movesWithinAFrameAreSummed()
    {
        // Asks for this window's configure events; the `XSync` with discard drops any already
        // queued, so only those caused by the moves are read.
        XSelectInput(xvfb_.display().raw(), window_->id(), StructureNotifyMask);
        XSync(xvfb_.display().raw(), True);
        for (int i = 0; i < 3; ++i)
            send({{"cmd", "move"}, {"dx", 5}});
        QVERIFY(frameBecomes(start.translated(15, 0)));
        XSync(xvfb_.display().raw(), False);
        QSet<int> places;
        XEvent event;
        // Only events sent by a client are counted, as the window manager's announcements of a new
        // place; one distinct x means it never announced 205 or 210.
        while (XCheckTypedWindowEvent(xvfb_.display().raw(), window_->id(), ConfigureNotify, &event)) {
            if (event.xconfigure.send_event)
                places.insert(event.xconfigure.x);
        }
        QCOMPARE(places.size(), 1);
    }

    void aMoveAndAResize()
    {
        send({{"cmd", "move"}, {"dx", 20}, {"dy", 10}});
        // The resize's dx of 999 must not move the window: the expected frame is 220,160 at
        // 440x330, the move's 20,10 and the resize's 40,30 only.
        send({{"cmd", "resize"}, {"dw", 40}, {"dh", 30}, {"dx", 999}});
        const QRect expected(start.topLeft() + QPoint(20, 10), start.size() + QSize(40, 30));
        QVERIFY2(frameBecomes(expected), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame()->x()).arg(frame()->y()).arg(frame()->width()).arg(frame()->height())));
    }

    void snapPlacesTheFocusedWindow_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("position");
        QTest::newRow("top left") << "topLeft" << int(SnapPosition::topLeft);
        QTest::newRow("right") << "right" << int(SnapPosition::right);
        // "middle" is no snap place; -1 marks this row, where the window must stay at `start` and
        // nothing is logged.
        QTest::newRow("no such place") << "middle" << -1;
    }
    void snapPlacesTheFocusedWindow()
    {
        QFETCH(QString, to);
        QFETCH(int, position);
        const qsizetype logStart = logSize();
        send({{"cmd", "snap"}, {"to", to}});
        if (position < 0) {
            // There is nothing to wait for here, so a fixed 300 ms gives the service time to act,
            // if it wrongly did.
            QTest::qWait(300);
            QCOMPARE(frame(), std::optional<QRect>(start));
            // The refusal lines checked further down both contain this text, so none may appear
            // for an unknown place.
            QVERIFY(!test::TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("lệnh cửa sổ")));
            return;
        }
        // The expected frame comes from the same visible area and the same `SnapPosition::frame`
        // the service uses, here without a display ID.
        const std::optional<QRect> area = snapper_->visibleFrameTopLeft(std::nullopt);
        QVERIFY(area);
        QVERIFY(frameBecomes(SnapPosition::frame(position, *area).toRect()));
    }

    // Without a focused window moves fail; the log says so at most once in two seconds.
    void refusedStepsAreLoggedAtMostOncePerInterval()
    {
        // Destroying the window leaves no window focused once the window manager reports no active
        // window.
        window_.reset();
        QVERIFY(QTest::qWaitFor([] { return Workspace::shared().ewmh()->activeWindow() == 0; }, waitMs));
        const qsizetype logStart = logSize();
        const auto refusals = [logStart] {
            return test::TemporaryStreamLog::contents().mid(logStart).count(
                QStringLiteral("lệnh cửa sổ không thực hiện được — app đang dùng có thể không cho phép"));
        };
        send({{"cmd", "move"}, {"dx", 5}});
        QVERIFY(QTest::qWaitFor([&] { return refusals() == 1; }, waitMs));
        // A resize refused within two seconds of the logged move is not logged again: the count
        // stays 1.
        send({{"cmd", "resize"}, {"dw", 5}});
        QTest::qWait(300);
        QCOMPARE(refusals(), 1);
        // A snap's refusal is logged under its own text, naming the command, even within the
        // interval that holds back the moves and resizes.
        send({{"cmd", "snap"}, {"to", "full"}});
        QVERIFY(QTest::qWaitFor([logStart] {
            return test::TemporaryStreamLog::contents().mid(logStart).contains(
                QStringLiteral("lệnh cửa sổ snap không thực hiện được — app đang dùng có thể không cho phép"));
        }, waitMs));
    }
};

QTEST_GUILESS_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
