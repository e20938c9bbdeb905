/*
 * Exercises AppRoster against a virtual X server with a window manager and temporary XDG folders.
 * Test windows carry a class and process id that tie them to the Editor desktop entry or to a
 * loose class id; frames are read back through the workspace's WindowControl and the stream log
 * file is read to check the messages. RefusingControl wraps the real control to refuse a set
 * number of moves, fake full screen and record every call, so the retry order of bringWindows can
 * be compared exactly.
 */
#include "base/testing/files.h"
#include "host/control/app_control.h"
#include "platform/desktop/xdg_test_folders.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "base/stream_log.h"

#include <QFile>
#include <QTest>

#include <X11/Xlib.h>

using namespace ryn;

namespace {

constexpr int waitMs = 10000;
// Launch settle of 50 ms; the empty braces value-initialise the three bringWindows pauses to zero
// rather than taking their defaults.
const AppRoster::AppControlTiming quick {std::chrono::milliseconds(50), {}, {}, {}};

void writeFile(const QString& path, const QByteArray& contents)
{
    // QVERIFY returns from this helper on failure, so the failure is recorded but the calling test
    // goes on.
    QVERIFY(XdgTestFolders::write(path, contents));
}

// Windows of class ExampleEditor are found under the Editor entry's id, whose StartupWMClass names
// that class; other classes are found under the class name itself, as the tests below expect.
TestWindow::Spec appWindow(QRect geometry, const QByteArray& className, qint32 pid)
{
    TestWindow::Spec spec = TestWindow::spec(geometry, pid);
    spec.instance = className.toLower();
    spec.className = className;
    return spec;
}

// Stands in for windows that refuse to move a given number of times, and for one window in full
// screen; it records what it is asked.
class RefusingControl final : public WindowControl {
public:
    using WindowControl::WindowControl;

    // Each setPosition made while refusals are left fails and uses one up; later calls reach the
    // real control.
    int refusals = 0;
    // The one window reported as full screen; leaving full screen clears it.
    XWindow fullScreen = 0;
    QStringList calls;

    int setPosition(XWindow window, QPoint position) override
    {
        calls << QStringLiteral("position %1,%2").arg(position.x()).arg(position.y());
        if (refusals > 0) {
            --refusals;
            // BadMatch is X error code 8, which is why a move that never succeeds is logged with
            // 8.
            return BadMatch;
        }
        return WindowControl::setPosition(window, position);
    }
    int setSize(XWindow window, QSize size) override
    {
        calls << QStringLiteral("size %1x%2").arg(size.width()).arg(size.height());
        return WindowControl::setSize(window, size);
    }
    int raise(XWindow window) override
    {
        calls << QStringLiteral("raise");
        return WindowControl::raise(window);
    }
    // Replaces the real state entirely, so to bringWindows only this window is ever full screen.
    bool isFullScreen(XWindow window) override { return window == fullScreen; }
    int leaveFullScreen(XWindow window) override
    {
        calls << QStringLiteral("leave full screen");
        fullScreen = 0;
        return WindowControl::leaveFullScreen(window);
    }
};

} // namespace

class AppControlTest : public QObject {
    Q_OBJECT

    XdgTestFolders folders_;
    XvfbSession session_;
    quint32 screen_ = 0;

    QString log() const
    {
        // The stream log under the temporary state folder, read afresh at each check.
        return QString::fromUtf8(testing::fileContents(folders_.state() + "/Ryn/stream.log"));
    }

    WindowControl& control() { return *Workspace::shared().windows(); }

    bool frameBecomes(const TestWindow& window, QRect expected)
    {
        // Frames are polled until they match, since the window manager applies them after the
        // request returns.
        return QTest::qWaitFor([&] { return control().frame(window.id()) == expected; }, waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folders_.isValid());
        writeFile(folders_.home() + "/applications/org.example.Editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nStartupWMClass=ExampleEditor\n");
        QVERIFY(session_.start());
        QVERIFY(session_.startWindowManager());
        // The main screen's number is what bringWindows gets; the move checks assume its bounds
        // are 0,0 1280 x 800, as the logged target confirms.
        screen_ = RandrLayout::read(session_.display())->mainScreen();
    }

    void appWindowsAreOrdinaryWindowsOfTheProcess_data()
    {
        QTest::addColumn<std::optional<qint32>>("owner");
        QTest::addColumn<int>("layer");
        QTest::addColumn<bool>("result");
        // Only the owning process and the layer decide; a window with no owning process never
        // matches.
        QTest::newRow("match") << std::optional<qint32>(42) << 0 << true;
        QTest::newRow("other process") << std::optional<qint32>(43) << 0 << false;
        QTest::newRow("other layer") << std::optional<qint32>(42) << 1 << false;
        QTest::newRow("no process") << std::optional<qint32>() << 0 << false;
    }

    void appWindowsAreOrdinaryWindowsOfTheProcess()
    {
        QFETCH(std::optional<qint32>, owner);
        QFETCH(int, layer);
        QFETCH(bool, result);
        QCOMPARE(AppRoster::isAppWindow(WindowDescription {1, owner, layer}, 42), result);
    }

    void runningApplicationsAreFoundByExactId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        // Loose has no desktop entry and is found by its class; ids are compared exactly, so a
        // case change, relative paths, slashes and the empty id find nothing.
        QTest::newRow("entry") << "org.example.Editor.desktop" << true;
        QTest::newRow("class") << "Loose" << true;
        QTest::newRow("case") << "loose" << false;
        QTest::newRow("unknown") << "org.example.Nothing.desktop" << false;
        QTest::newRow("path") << "../applications/org.example.Editor.desktop" << false;
        QTest::newRow("slash") << "a/Loose" << false;
        QTest::newRow("empty") << "" << false;
    }

    void runningApplicationsAreFoundByExactId()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        // Fresh windows for each data row, the two classes in different processes.
        TestWindow editor(session_.display(), appWindow(QRect(100, 100, 300, 300), "ExampleEditor", 50));
        TestWindow loose(session_.display(), appWindow(QRect(150, 150, 300, 300), "Loose", 51));
        QVERIFY(editor.show());
        QVERIFY(loose.show());
        const auto app = AppRoster::runningApp(id);
        QCOMPARE(app.has_value(), found);
        if (app)
            QCOMPARE(app->id, id);
    }

    void minimisedWindowsAreRestored()
    {
        TestWindow first(session_.display(), appWindow(QRect(100, 100, 300, 300), "ExampleEditor", 60));
        TestWindow second(session_.display(), appWindow(QRect(150, 150, 300, 300), "ExampleEditor", 60));
        TestWindow other(session_.display(), appWindow(QRect(200, 200, 300, 300), "Other", 61));
        for (TestWindow* window : {&first, &second, &other}) {
            QVERIFY(window->show());
            // All three are minimised, one of another application that has to stay minimised.
            QVERIFY(window->minimise());
        }
        // An unknown id does nothing and must not disturb the others.
        AppRoster::unminimizeWindows("org.example.NoSuchThing.desktop");
        AppRoster::unminimizeWindows("org.example.Editor.desktop");
        Ewmh& ewmh = *Workspace::shared().ewmh();
        QVERIFY(QTest::qWaitFor([&] { return !ewmh.isMinimised(first.id()) && !ewmh.isMinimised(second.id()); }, waitMs));
        QVERIFY(ewmh.isMinimised(other.id()));
    }

    void launchingCompletesExactlyOnce()
    {
        const QString ran = folders_.home() + "/launched";
        // Installed after the program started: the id is looked up at the time of the call.
        writeFile(folders_.home() + "/applications/harmless.desktop",
                  "[Desktop Entry]\nType=Application\nName=Harmless\nExec=/bin/sh -c \"touch " + QFile::encodeName(ran)
                      + "\" %U\n");
        int completions = 0;
        AppRoster::launch("harmless.desktop", [&] { ++completions; }, quick);
        // Still zero: even for a known entry the completion waits for the 50 ms settle on the
        // event loop.
        QCOMPARE(completions, 0);
        QVERIFY(QTest::qWaitFor([&] { return completions == 1; }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ran); }, waitMs));
        // The extra wait checks that no second completion follows.
        QTest::qWait(200);
        QCOMPARE(completions, 1);
    }

    void launchingSomethingUnknownCompletesAtOnce_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown") << "org.example.Nothing.desktop";
        QTest::newRow("path") << "../../../bin/true";
        QTest::newRow("class") << "Loose";
        // A newline in the id must not let it put a line of its own, with a forged timestamp, into
        // the log.
        QTest::newRow("forged log line") << "x\n[2026-01-01 00:00:00 +0000] forged";
    }

    void launchingSomethingUnknownCompletesAtOnce()
    {
        QFETCH(QString, id);
        int completions = 0;
        AppRoster::launch(id, [&] { ++completions; }, quick);
        // Unknown ids complete before launch returns, and the wait below shows no second call.
        QCOMPARE(completions, 1);
        QTest::qWait(100);
        QCOMPARE(completions, 1);
        QVERIFY(log().contains("mở app " + quotedForLog(id) + ": không có ứng dụng nào mang mã này"));
        QVERIFY(!log().contains("\n[2026-01-01 00:00:00 +0000] forged"));
        // Without a completion an unknown id still returns quietly.
        AppRoster::launch(id);
    }

    void windowsOffTheDisplayAreBroughtOntoIt()
    {
        TestWindow off(session_.display(), appWindow(QRect(100, 100, 600, 400), "ExampleEditor", 70));
        TestWindow small(session_.display(), appWindow(QRect(100, 100, 200, 300), "ExampleEditor", 70));
        TestWindow on(session_.display(), appWindow(QRect(100, 100, 500, 300), "ExampleEditor", 70));
        for (TestWindow* window : {&off, &small, &on})
            QVERIFY(window->show());
        // Off the 1280-wide display: off's centre at 1300 lies outside, small is too narrow to
        // qualify, and on's centre at 1250 is still inside.
        control().setFrame(off.id(), QRect(1000, 100, 600, 400));
        control().setFrame(small.id(), QRect(1200, 100, 200, 300));
        control().setFrame(on.id(), QRect(1000, 100, 500, 300));
        QVERIFY(frameBecomes(off, QRect(1000, 100, 600, 400)));
        QVERIFY(frameBecomes(small, QRect(1200, 100, 200, 300)));
        QVERIFY(frameBecomes(on, QRect(1000, 100, 500, 300)));

        AppRoster::bringWindows("org.example.Editor.desktop", screen_);
        // Centred: (1280-600)/2 = 340 and (800-400)/2 = 200; the other two stay where they were.
        QVERIFY(frameBecomes(off, QRect(340, 200, 600, 400)));
        QCOMPARE(control().frame(small.id()), QRect(1200, 100, 200, 300));
        QCOMPARE(control().frame(on.id()), QRect(1000, 100, 500, 300));
        QVERIFY(log().contains("mang cửa sổ org.example.Editor.desktop: 3 cửa sổ, đích 0,0 1280x800"));
        QVERIFY(log().contains("  chuyển cửa sổ 600x400 từ 1000,100 → 340,200 kết quả OK"));

        // An unknown display or application changes nothing.
        control().setFrame(off.id(), QRect(1000, 100, 600, 400));
        QVERIFY(frameBecomes(off, QRect(1000, 100, 600, 400)));
        // Display 12345 has no screen in the layout, and no window belongs to the Nothing id.
        AppRoster::bringWindows("org.example.Editor.desktop", 12345);
        AppRoster::bringWindows("org.example.Nothing.desktop", screen_);
        QTest::qWait(100);
        QCOMPARE(control().frame(off.id()), QRect(1000, 100, 600, 400));
    }

    void aWindowThatRefusesToMoveIsRetried_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QString>("result");
        // A 1300 x 500 frame at 1100,150 has its centre at 1750, off the display; clipped to 1280
        // for centring it goes to 0,150. One refusal adds a raise and a retry, two add a shrink to
        // 1200 (1280 - 80), and three leave the shrunk window where it was, logged as error 8.
        QTest::newRow("moves") << 0 << QStringList {"position 0,150"} << QRect(0, 150, 1300, 500) << "OK";
        QTest::newRow("after raising") << 1 << QStringList {"position 0,150", "raise", "position 0,150"}
                                       << QRect(0, 150, 1300, 500) << "OK";
        QTest::newRow("after shrinking")
            << 2 << QStringList {"position 0,150", "raise", "position 0,150", "size 1200x500", "position 0,150"}
            << QRect(0, 150, 1200, 500) << "OK";
        QTest::newRow("never") << 3
                               << QStringList {"position 0,150", "raise", "position 0,150", "size 1200x500",
                                               "position 0,150"}
                               << QRect(1100, 150, 1200, 500) << "lỗi 8";
    }

    void aWindowThatRefusesToMoveIsRetried()
    {
        QFETCH(int, refusals);
        QFETCH(QStringList, calls);
        QFETCH(QRect, frame);
        QFETCH(QString, result);
        TestWindow wide(session_.display(), appWindow(QRect(100, 100, 1300, 500), "ExampleEditor", 80));
        QVERIFY(wide.show());
        control().setFrame(wide.id(), QRect(1100, 150, 1300, 500));
        QVERIFY(frameBecomes(wide, QRect(1100, 150, 1300, 500)));

        // Built on the workspace's EWMH helper, so calls it does not refuse reach the real server.
        RefusingControl refusing(*Workspace::shared().ewmh());
        refusing.refusals = refusals;
        // Default pauses here rather than quick, so the raise and the shrink get their full settle
        // time before each retry.
        AppRoster::bringWindows("org.example.Editor.desktop", screen_, refusing, AppRoster::AppControlTiming {});
        QCOMPARE(refusing.calls, calls);
        QVERIFY(frameBecomes(wide, frame));
        QVERIFY(log().contains("  chuyển cửa sổ 1300x500 từ 1100,150 → 0,150 kết quả " + result));
    }

    void aFullScreenWindowLeavesFullScreenFirst()
    {
        TestWindow window(session_.display(), appWindow(QRect(100, 100, 600, 400), "ExampleEditor", 90));
        QVERIFY(window.show());
        control().setFrame(window.id(), QRect(1000, 100, 600, 400));
        QVERIFY(frameBecomes(window, QRect(1000, 100, 600, 400)));
        RefusingControl control(*Workspace::shared().ewmh());
        control.fullScreen = window.id();
        // With quick the full-screen pause is zero; the recorded calls show leaving full screen
        // comes before the move.
        AppRoster::bringWindows("org.example.Editor.desktop", screen_, control, quick);
        // A single position call: the first move succeeds, so neither raise nor shrink follows,
        // and 340,200 centres the 600 x 400 window.
        QCOMPARE(control.calls, (QStringList {"leave full screen", "position 340,200"}));
        QVERIFY(log().contains("  cửa sổ đang toàn màn hình → thoát trước khi chuyển"));
    }
};

QTEST_GUILESS_MAIN(AppControlTest)
#include "app_control_test.moc"
