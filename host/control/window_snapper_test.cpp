/*
 * Runs WindowSnapper against a real Xvfb server with a window manager, using TestWindow clients
 * and a fake clock held in now_. Qt runs the slots in declaration order, and later cases depend on
 * earlier ones. The dock added in aDockNarrowsTheUsableArea stays in dock_ and shapes every later
 * expected frame. anUnreadableWindowFailsTheStepInsteadOfJumping stops the window manager, so it
 * is declared last. Move and resize cases advance now_ by hand to cross cacheLifetime (0.35 s) and
 * readBackInterval (0.5 s).
 */
#include "host/control/snap_position.h"
#include "host/control/window_snapper.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

using namespace ryn;

namespace {

// Upper bound in milliseconds for polling the server; the polls return as soon as their condition
// holds.
constexpr int waitMs = 10000;

// A dock along the top edge leaves this usable area on the 1280 x 800 screen.
const QRect workArea(0, 40, 1280, 760);

} // namespace

class WindowSnapperTest : public QObject {
    Q_OBJECT

    XvfbSession session_;
    // Kept as a member so the dock, and the work area it reserves, outlive the test that creates
    // it.
    std::unique_ptr<TestWindow> dock_;
    // Starts well above 0, so the first step is always more than readBackInterval after a
    // lastReadBack of 0 and reads back.
    double now_ = 1000;
    WindowSnapperTiming timing_;

    WindowControl& control() { return *Workspace::shared().windows(); }

    WindowSnapper makeSnapper()
    {
        // The clock captures this, so advancing now_ in a test moves the snapper's time too.
        return WindowSnapper(timing_, [this] { return now_; });
    }

    bool frameBecomes(const TestWindow& window, QRect expected)
    {
        return QTest::qWaitFor([&] { return control().frame(window.id()) == expected; }, waitMs);
    }

    bool focus(const TestWindow& window)
    {
        control().activate(window.id());
        return QTest::qWaitFor([&] { return Workspace::shared().ewmh()->activeWindow() == window.id(); }, waitMs);
    }

private slots:
    void initTestCase()
    {
        // A generous wait so the window manager has time to restore a maximised window and to
        // settle during read-backs.
        timing_.settleWait = std::chrono::milliseconds(2000);
        QVERIFY(session_.start());
        QVERIFY(session_.startWindowManager());
    }

    // Runs before any window is shown, so no window is active.
    void withoutAFocusedWindowNothingHappens()
    {
        WindowSnapper snapper = makeSnapper();
        QCOMPARE(snapper.focusedWindow(), XWindow(0));
        QVERIFY(!snapper.snapFocusedWindow(SnapPosition::left, std::nullopt));
        QVERIFY(!snapper.moveFocusedWindow(10, 10));
        QVERIFY(!snapper.resizeFocusedWindow(10, 10));
    }

    void aDockNarrowsTheUsableArea()
    {
        dock_ = std::make_unique<TestWindow>(session_.display(),
                                             TestWindow::spec(QRect(0, 0, 1280, 40), {}, {"_NET_WM_WINDOW_TYPE_DOCK"}));
        // Reserves the top 40 pixels across x 0 to 1279, which the window manager turns into the
        // work area (0, 40, 1280, 760).
        dock_->setCardinals("_NET_WM_STRUT_PARTIAL", {0, 0, 40, 0, 0, 0, 0, 0, 0, 1279, 0, 0});
        QVERIFY(dock_->show());
        QVERIFY(QTest::qWaitFor([] { return Workspace::shared().ewmh()->workArea() == workArea; }, waitMs));
    }

    void namesAreMatchedExactly_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("index");
        const QStringList names {"left",     "right",      "top",         "bottom", "topLeft",
                                 "topRight", "bottomLeft", "bottomRight", "full",   "center"};
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names[i])) << names[i] << i;
        // -1 stands for no match through value_or; case, leading spaces and the empty text all
        // miss.
        QTest::newRow("case") << "Left" << -1;
        QTest::newRow("spaces") << " left" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void namesAreMatchedExactly()
    {
        QFETCH(QString, to);
        QFETCH(int, index);
        QCOMPARE(snapPositionIndex(to).value_or(-1), index);
    }

    void theTableFollowsTheUsableArea()
    {
        const QRectF area(0, 25, 1440, 875);
        QCOMPARE(SnapPosition::frame(SnapPosition::right, area), QRectF(720, 25, 720, 875));
        // Centre: midX 720 − 0.35 × 1440 = 216 and midY 462.5 − 0.4 × 875 = 112.5. Bottom starts
        // at 25 + 875 / 2 = 462.5.
        QCOMPARE(SnapPosition::frame(SnapPosition::center, area), QRectF(216, 112.5, 1008, 700));
        QCOMPARE(SnapPosition::frame(SnapPosition::bottom, area), QRectF(0, 462.5, 1440, 437.5));
    }

    void theVisibleFrameLeavesOutDocks()
    {
        WindowSnapper snapper = makeSnapper();
        const auto layout = RandrLayout::read(session_.display());
        QCOMPARE(snapper.visibleFrameTopLeft(std::nullopt), workArea);
        QCOMPARE(snapper.visibleFrameTopLeft(layout->mainScreen()), workArea);
        // A display id that no screen has gives none.
        QVERIFY(!snapper.visibleFrameTopLeft(12345));
    }

    void snapsSetTheExactFrame_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("left") << int(SnapPosition::left) << QRect(0, 40, 640, 760);
        QTest::newRow("right") << int(SnapPosition::right) << QRect(640, 40, 640, 760);
        QTest::newRow("top") << int(SnapPosition::top) << QRect(0, 40, 1280, 380);
        QTest::newRow("bottom") << int(SnapPosition::bottom) << QRect(0, 420, 1280, 380);
        QTest::newRow("topLeft") << int(SnapPosition::topLeft) << QRect(0, 40, 640, 380);
        QTest::newRow("topRight") << int(SnapPosition::topRight) << QRect(640, 40, 640, 380);
        QTest::newRow("bottomLeft") << int(SnapPosition::bottomLeft) << QRect(0, 420, 640, 380);
        QTest::newRow("bottomRight") << int(SnapPosition::bottomRight) << QRect(640, 420, 640, 380);
        QTest::newRow("full") << int(SnapPosition::full) << QRect(0, 40, 1280, 760);
        // In the 1280 × 760 area at y 40, the centre box is 896 × 608 around (640, 420), so it
        // starts at (192, 116).
        QTest::newRow("center") << int(SnapPosition::center) << QRect(192, 116, 896, 608);
    }

    void snapsSetTheExactFrame()
    {
        QFETCH(int, index);
        QFETCH(QRect, frame);
        TestWindow window(session_.display(), TestWindow::spec(QRect(300, 300, 400, 300)));
        QVERIFY(window.show());
        QVERIFY(focus(window));
        WindowSnapper snapper = makeSnapper();
        const auto main = RandrLayout::read(session_.display())->mainScreen();
        QVERIFY(snapper.snapFocusedWindow(index, main));
        QVERIFY(frameBecomes(window, frame));
        // Even with a focused window, an unknown display makes the snap fail.
        QVERIFY(!snapper.snapFocusedWindow(index, 12345));
    }

    void movesAndResizesFollowTheCache()
    {
        TestWindow first(session_.display(), TestWindow::spec(QRect(100, 100, 400, 300)));
        TestWindow second(session_.display(), TestWindow::spec(QRect(600, 300, 400, 300)));
        QVERIFY(first.show());
        QVERIFY(second.show());
        QVERIFY(focus(first));
        WindowSnapper snapper = makeSnapper();
        const QRect start = *control().frame(first.id());

        // The first step reads back at once, because lastReadBack was 0, so it records now_.
        QVERIFY(snapper.moveFocusedWindow(10, 5));
        QCOMPARE(snapper.cache().window, first.id());
        QCOMPARE(snapper.cache().lastReadBack, now_);
        QVERIFY(frameBecomes(first, start.translated(10, 5)));

        // 0.2 s later the cached window is moved, though another one has the focus now.
        QVERIFY(focus(second));
        // 0.2 s is inside the 0.35 s lifetime, so the cached first window is stepped. It is also
        // inside the 0.5 s read-back interval, so lastReadBack stays put.
        now_ += 0.2;
        QVERIFY(snapper.moveFocusedWindow(10, 0));
        QCOMPARE(snapper.cache().lastReadBack, now_ - 0.2);
        QVERIFY(frameBecomes(first, start.translated(20, 5)));

        // After a pause of 0.35 s the focused window is fetched again.
        const QRect secondStart = *control().frame(second.id());
        // Now 0.35 s since the last use, which is not below the lifetime, so the cache expires and
        // the focused second window is fetched. 0.55 s since the last read-back also triggers one.
        now_ += 0.35;
        QVERIFY(snapper.moveFocusedWindow(-50, 0));
        QCOMPARE(snapper.cache().window, second.id());
        QCOMPARE(snapper.cache().lastReadBack, now_);
        const QRect secondFrame = secondStart.translated(-50, 0);
        QVERIFY(frameBecomes(second, secondFrame));
        QCOMPARE(control().frame(first.id()), start.translated(20, 5));

        now_ += 0.1;
        // 400 × 300 shrunk by 300 clamps to the 240 × 160 minimum.
        QVERIFY(snapper.resizeFocusedWindow(-300, -300));
        QVERIFY(frameBecomes(second, QRect(secondFrame.topLeft(), QSize(240, 160))));
        now_ += 0.1;
        // The step adds to the clamped cached size, 240 + 60 by 160 + 40, not to the requested
        // negative one.
        QVERIFY(snapper.resizeFocusedWindow(60, 40));
        QVERIFY(frameBecomes(second, QRect(secondFrame.topLeft(), QSize(300, 200))));

        // Steps come from the viewer: nothing that is not a number moves anything, and huge steps
        // stay inside what X can hold.
        QVERIFY(!snapper.moveFocusedWindow(qQNaN(), 0));
        QVERIFY(!snapper.resizeFocusedWindow(0, qInf()));
        // Only 0.2 s has passed since the last read-back, so the cache still holds the clamped
        // ±32767 rather than what the server reports.
        QVERIFY(snapper.moveFocusedWindow(1e300, -1e300));
        QCOMPARE(snapper.cache().position, QPointF(32767, -32767));
        QVERIFY(snapper.resizeFocusedWindow(1e300, 1e300));
        QCOMPARE(snapper.cache().size, QSizeF(32767, 32767));
    }

    void maximisedAndFullScreenWindowsAreSnappedToo_data()
    {
        QTest::addColumn<QByteArrayList>("states");
        QTest::newRow("maximised") << QByteArrayList {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
        QTest::newRow("full screen") << QByteArrayList {"_NET_WM_STATE_FULLSCREEN"};
    }

    void maximisedAndFullScreenWindowsAreSnappedToo()
    {
        QFETCH(QByteArrayList, states);
        TestWindow window(session_.display(), TestWindow::spec(QRect(200, 200, 400, 300)));
        // The state is set before mapping, so the window appears already maximised or full screen.
        window.setAtoms("_NET_WM_STATE", std::vector<QByteArray>(states.begin(), states.end()));
        QVERIFY(window.show());
        QVERIFY(focus(window));
        QVERIFY(Workspace::shared().ewmh()->hasState(window.id(), states.front().constData()));
        WindowSnapper snapper = makeSnapper();
        QVERIFY(snapper.snapFocusedWindow(SnapPosition::bottomLeft, std::nullopt));
        // The snap first leaves the state, then sets the bottom-left frame, and the state is gone
        // afterwards.
        QVERIFY(frameBecomes(window, QRect(0, 420, 640, 380)));
        QVERIFY(!Workspace::shared().ewmh()->hasState(window.id(), states.front().constData()));
    }

    void aSnapMakesTheNextMoveReadTheWindowAgain()
    {
        TestWindow window(session_.display(), TestWindow::spec(QRect(200, 200, 400, 300)));
        QVERIFY(window.show());
        QVERIFY(focus(window));
        WindowSnapper snapper = makeSnapper();
        QVERIFY(snapper.moveFocusedWindow(1, 1));
        // Without this reset, the next move inside the lifetime would start from the position
        // cached before the snap and undo it.
        snapper.resetFocusedWindowCache();
        QVERIFY(snapper.snapFocusedWindow(SnapPosition::right, std::nullopt));
        QVERIFY(frameBecomes(window, QRect(640, 40, 640, 760)));
        QVERIFY(snapper.moveFocusedWindow(-40, 10));
        // The move starts from the snapped frame: 640 − 40, 40 + 10.
        QVERIFY(frameBecomes(window, QRect(600, 50, 640, 760)));
    }

    void aRefusedStepFailsAndEmptiesTheCache()
    {
        auto window = std::make_unique<TestWindow>(session_.display(), TestWindow::spec(QRect(200, 200, 400, 300)));
        QVERIFY(window->show());
        QVERIFY(focus(*window));
        WindowSnapper snapper = makeSnapper();
        QVERIFY(snapper.moveFocusedWindow(5, 5));
        // Destroying the window makes the next step's request fail while the cache still names it.
        window.reset();
        now_ += 0.1;
        // 0.1 s keeps the cached window in use, so the step reaches the failing request and
        // empties the cache.
        QVERIFY(!snapper.moveFocusedWindow(5, 5));
        QCOMPARE(snapper.cache().window, XWindow(0));
        QCOMPARE(snapper.cache().lastReadBack, 0.0);
    }

    void anUnreadableWindowFailsTheStepInsteadOfJumping()
    {
        // Stand in for a window manager whose active window has just gone.
        QVERIFY(session_.stopWindowManager());
        // This window announces itself as the window manager and publishes an active window and
        // client list for which no window was created.
        TestWindow manager(session_.display(), TestWindow::spec(QRect(0, 0, 10, 10)));
        const XWindow bogus = 0x3fffff0;
        manager.setWindows("_NET_SUPPORTING_WM_CHECK", {manager.id()});
        TestWindow::setRootWindows(session_.display(), "_NET_SUPPORTING_WM_CHECK", {manager.id()});
        TestWindow::setRootWindows(session_.display(), "_NET_CLIENT_LIST", {bogus});
        TestWindow::setRootWindows(session_.display(), "_NET_ACTIVE_WINDOW", {bogus});
        WindowSnapper snapper = makeSnapper();
        QCOMPARE(snapper.focusedWindow(), bogus);
        // The active window is found, but its frame cannot be read, so each step fails and nothing
        // is cached.
        QVERIFY(!snapper.moveFocusedWindow(10, 10));
        QVERIFY(!snapper.resizeFocusedWindow(10, 10));
        QCOMPARE(snapper.cache().window, XWindow(0));
        QVERIFY(!snapper.snapFocusedWindow(SnapPosition::full, std::nullopt));
    }
};

// Runs the slots with a non-GUI Qt application.
QTEST_GUILESS_MAIN(WindowSnapperTest)
#include "window_snapper_test.moc"
