/*
 * Drives the application service from end to end on a virtual X display with a window manager. It
 * uses desktop entries in temporary XDG folders, a started server running this service and the
 * input service, and one admitted viewer. Each test counts the messages of a type before it acts,
 * sends sealed messages as the viewer, then waits for newer frames and new stream-log text. Test
 * windows are scoped to one test, and cleanup resets the link profile to the empty one.
 */
#include "host/server/services/application_service.h"

#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/control/app_roster.h"
#include "host/server/services/input_service.h"
#include "host/server/testing/admitted_viewer.h"
#include "platform/desktop/workspace.h"
#include "platform/desktop/xdg_test_folders.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/app_list.h"
#include "protocol/session/control_payloads.h"
#include "protocol/session/input_payloads.h"
#include "protocol/session/wire_packing.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;
using test::ServerFixture;
using test::TestViewer;

namespace {

// This is long because launches and window-manager focus go through real processes.
constexpr int waitMs = 20000;
// The editor has an icon and a window class, the viewer a class but no icon, and the ghost an icon
// but no class, so no test window can be taken for it.
const QString editor = QStringLiteral("org.example.Editor.desktop");
const QString viewerApp = QStringLiteral("org.example.Viewer.desktop");
const QString ghost = QStringLiteral("org.example.Ghost.desktop");

// The class name is matched against StartupWMClass in the entries; this is how the roster ties a
// test window to its application.
TestWindow::Spec appWindow(QRect geometry, const QByteArray& className, qint32 pid)
{
    TestWindow::Spec spec = TestWindow::spec(geometry, pid);
    spec.instance = className.toLower();
    spec.className = className;
    return spec;
}

const AppRoster::Entry* find(const std::vector<AppRoster::Entry>& entries, const QString& id)
{
    // Returns null when no entry has the id.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

} // namespace

class ApplicationServiceTest : public QObject {
    Q_OBJECT

    XdgTestFolders folders_;
    test::ServerTestEnvironment environment_;
    std::unique_ptr<XvfbSession> xvfb_;
    std::unique_ptr<ScreenCapture> capture_;
    std::unique_ptr<ServerFixture> host_;
    std::shared_ptr<ApplicationService> service_;
    std::unique_ptr<TestViewer> viewer_;

    void send(const QString& verb, const QString& id) { viewer_->sendSealed(StreamMessage::appCommand, control::AppCommand{verb, id}.encode()); }

    qsizetype count(StreamMessage::Type type) const
    {
        const auto frames = viewer_->frames->frames();
        return std::count_if(frames.begin(), frames.end(), [type](const auto& frame) { return frame.type == type; });
    }
    // Waits for one more message of that type than `before`; its payload.
    std::optional<QByteArray> next(StreamMessage::Type type, qsizetype before)
    {
        // Gives nothing after the timeout, so the caller's QVERIFY fails instead of the test
        // hanging.
        if (!QTest::qWaitFor([&] { return count(type) > before; }, waitMs))
            return std::nullopt;
        QList<QByteArray> payloads;
        for (const auto& frame : viewer_->frames->frames()) {
            if (frame.type == type)
                payloads.append(frame.payload);
        }
        // Index `before` is the first message newer than the count. With 2 lists seen before,
        // at(2) is the third list, the one the action caused.
        return payloads.at(before);
    }
    // The person captures one application's window alone, or the whole display again: the hello
    // that follows describes the picture (an application's capture sends the list after it).
    std::optional<QJsonObject> captured(const QString& id)
    {
        // Counts are taken before sending, so older hellos and lists are not mistaken for the
        // answer.
        const qsizetype hellos = count(StreamMessage::hello);
        const qsizetype lists = count(StreamMessage::appList);
        send(id.isEmpty() ? QStringLiteral("captureAll") : QStringLiteral("capture"), id);
        const std::optional<QByteArray> hello = next(StreamMessage::hello, hellos);
        // Capturing one application also waits for the list sent after its hello; captureAll sends
        // no list.
        if (!hello || (!id.isEmpty() && !next(StreamMessage::appList, lists)))
            return std::nullopt;
        return QJsonDocument::fromJson(*hello).object();
    }
    QString newLog(qsizetype from) const { return test::TemporaryStreamLog::contents().mid(from); }
    static qsizetype logSize() { return test::TemporaryStreamLog::contents().size(); }

    // The service hears of the viewer's profile as the adaptation's applying it tells every
    // service.
    void applyProfile(const LinkProfile& profile)
    {
        // sync waits until the queue has applied the profile, so the next message the test sends
        // already meets it; no connection is passed.
        host_->server.queue().sync([&] { service_->linkProfileApplied(profile, nullptr); });
    }

    XWindow activeWindow() { return Workspace::shared().ewmh()->activeWindow(); }

private slots:
    void initTestCase()
    {
        QVERIFY(folders_.isValid());
        QVERIFY(environment_.start());
        // Points the config home into the test environment, so any settings written stay there.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(environment_.filePath(QStringLiteral("config"))));
        const QString apps = folders_.system() + "/applications/";
        const QString icon = folders_.system() + "/editor.png";
        QVERIFY(XdgTestFolders::write(icon, XdgTestFolders::pngIcon(Qt::darkCyan, 64)));
        // StartupWMClass ties windows of class ExampleEditor to this entry.
        QVERIFY(XdgTestFolders::write(apps + editor, "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nIcon="
                                                         + QFile::encodeName(icon) + "\nStartupWMClass=ExampleEditor\n"));
        QVERIFY(XdgTestFolders::write(apps + viewerApp, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true\nStartupWMClass=ExampleViewer\n"));
        // Ghost names the same icon file as the editor, so both entries get one hash; holding that
        // hash drops both icons.
        QVERIFY(XdgTestFolders::write(apps + ghost, "[Desktop Entry]\nType=Application\nName=Ghost\nExec=true\nIcon="
                                                        + QFile::encodeName(icon) + "\n"));
        xvfb_ = std::make_unique<XvfbSession>();
        // The display is 1280 wide, the width the captureAll check expects.
        QVERIFY(xvfb_->start(QSize(1280, 800)));
        QVERIFY(xvfb_->startWindowManager());
        capture_ = std::make_unique<ScreenCapture>(std::make_unique<X11CapturePlatform>());
        host_ = std::make_unique<ServerFixture>(StreamServer::Timing{}, capture_.get());
        QVERIFY(host_->started);
        service_ = std::make_shared<ApplicationService>(host_->server);
        // Services are added on the server queue, which reads the table.
        host_->server.queue().sync([this] {
            host_->server.addService(service_);
            host_->server.addService(std::make_shared<InputService>(host_->server));
        });
        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
    }
    void cleanupTestCase()
    {
        viewer_.reset();
        host_.reset();
        capture_.reset();
        xvfb_.reset();
    }
    // Each test starts from an empty profile, so held icons and packing never carry over to the
    // next test.
    void cleanup() { applyProfile(LinkProfile{}); }

    // The list holds the running applications with their icons and the installed ones; icons the
    // viewer holds are left out, and a viewer that can unpack gets it packed.
    void theListLeavesOutIconsTheViewerHolds_data()
    {
        QTest::addColumn<bool>("holdsIcons");
        QTest::addColumn<bool>("squeeze");
        QTest::newRow("plain") << false << false;
        QTest::newRow("icons held") << true << false;
        QTest::newRow("packed") << false << true;
        QTest::newRow("icons held, packed") << true << true;
    }
    void theListLeavesOutIconsTheViewerHolds()
    {
        QFETCH(bool, holdsIcons);
        QFETCH(bool, squeeze);
        TestWindow window(xvfb_->display(), appWindow(QRect(200, 200, 300, 200), "ExampleEditor", 4101));
        QVERIFY(window.show());
        // Hashed from the ghost's entry, this is also the running editor's hash. The second entry
        // names no icon here.
        const QString hash = AppRoster::iconHash(*find(AppRoster::makeRoster().installed, ghost)->icon);
        LinkProfile profile;
        profile.squeeze = squeeze;
        if (holdsIcons)
            profile.iconDaCo = QStringList{hash, QStringLiteral("0123456789abcdef")};
        applyProfile(profile);
        const qsizetype logStart = logSize();

        const qsizetype before = count(StreamMessage::appList);
        viewer_->sendSealed(StreamMessage::requestApps, {});
        const std::optional<QByteArray> payload = next(StreamMessage::appList, before);
        QVERIFY(payload);
        // A packed list must be unpacked before it decodes.
        const std::optional<QByteArray> json = squeeze ? unpackFromWire(*payload) : payload;
        QVERIFY(json);
        const std::optional<AppRoster::Roster> roster = AppRoster::decodeRoster(*json);
        QVERIFY(roster);
        const AppRoster::Entry* running = find(roster->running, editor);
        const AppRoster::Entry* installed = find(roster->installed, ghost);
        QVERIFY(running && installed);
        QVERIFY(!find(roster->installed, editor));
        QCOMPARE(running->iconHash, std::optional<QString>(hash));
        // The hash stays when the icon is left out, so the viewer can find the icon it already
        // holds.
        QCOMPARE(running->icon.has_value(), !holdsIcons);
        QCOMPARE(installed->icon.has_value(), !holdsIcons);

        const QString log = newLog(logStart);
        // These mirror the service's condition: the line is logged only when icons were dropped or
        // the list was packed.
        QCOMPARE(log.contains(QStringLiteral("danh sách app: ")), holdsIcons || squeeze);
        QCOMPARE(log.contains(QStringLiteral(" KB icon đầu kia có)")), holdsIcons);
        QCOMPARE(log.contains(QStringLiteral(" → nén còn ")), squeeze);
    }

    // Quit asks the application's windows to close, and a fresh list follows 1.2 s later, also
    // when the application was not running.
    void quitClosesTheApplicationAndListsAgain_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("running") << true;
        QTest::newRow("not running") << false;
    }
    void quitClosesTheApplicationAndListsAgain()
    {
        QFETCH(bool, running);
        // With class Other the window belongs to no entry, so quit has nothing to close, yet a
        // list still follows.
        TestWindow window(xvfb_->display(), appWindow(QRect(200, 200, 300, 200), running ? "ExampleEditor" : "Other", 4102));
        QVERIFY(window.show());
        const qsizetype logStart = logSize();
        const qsizetype before = count(StreamMessage::appList);
        QElapsedTimer clock;
        clock.start();
        send(QStringLiteral("quit"), editor);
        QVERIFY(next(StreamMessage::appList, before));
        // 1100 ms leaves room below the 1200 ms quitRefresh for timer coarseness.
        QVERIFY(clock.elapsed() >= 1100);
        QCOMPARE(window.closeRequested(), running);
        QVERIFY(newLog(logStart).contains(QStringLiteral("lệnh app: \"quit\" \"") + editor + QLatin1Char('"')));
    }

    void launchStartsTheApplicationAndListsAgain()
    {
        const QString ran = folders_.system() + "/launched";
        // The entry's command creates a file, so the file's existence proves the launch ran.
        QVERIFY(XdgTestFolders::write(folders_.system() + "/applications/org.example.Starter.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Starter\nExec=/bin/sh -c \"touch "
                                          + QFile::encodeName(ran) + "\"\n"));
        const qsizetype before = count(StreamMessage::appList);
        send(QStringLiteral("launch"), QStringLiteral("org.example.Starter.desktop"));
        QVERIFY(next(StreamMessage::appList, before));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ran); }, waitMs));
    }

    // Focus brings the application's window in front of another one and lists again.
    void focusBringsTheApplicationForward()
    {
        TestWindow mine(xvfb_->display(), appWindow(QRect(100, 100, 300, 200), "ExampleEditor", 4103));
        TestWindow other(xvfb_->display(), appWindow(QRect(150, 150, 300, 200), "ExampleViewer", 4104));
        QVERIFY(mine.show() && other.show());
        // The window shown second takes focus; the wait makes sure it has before focus is sent.
        QVERIFY(QTest::qWaitFor([&] { return activeWindow() == other.id(); }, waitMs));
        const qsizetype before = count(StreamMessage::appList);
        send(QStringLiteral("focus"), editor);
        QVERIFY(QTest::qWaitFor([&] { return activeWindow() == mine.id(); }, waitMs));
        QVERIFY(next(StreamMessage::appList, before));
    }

    // A wheel gesture that begins over the picture of one application brings it forward.
    void aWheelGestureBringsTheCapturedApplicationForward()
    {
        TestWindow mine(xvfb_->display(), appWindow(QRect(100, 100, 300, 200), "ExampleEditor", 4106));
        TestWindow other(xvfb_->display(), appWindow(QRect(150, 150, 300, 200), "ExampleViewer", 4107));
        QVERIFY(mine.show() && other.show());
        // The editor's window is captured alone, then the person brings the other one forward.
        const std::optional<QJsonObject> hello = captured(editor);
        QVERIFY(hello);
        QCOMPARE(hello->value("app").toString(), editor);
        const qsizetype lists = count(StreamMessage::appList);
        send(QStringLiteral("focus"), viewerApp);
        QVERIFY(QTest::qWaitFor([&] { return activeWindow() == other.id(); }, waitMs));
        QVERIFY(next(StreamMessage::appList, lists));
        // The wheel turns over a part of the picture that the other window covers, so that its
        // clicks alone would leave the other window in front.
        const std::optional<QRect> frame = test::ServerProbe(host_->server).capturedWindowFrame();
        QVERIFY(frame);
        // This point lies inside both windows: the editor spans 100–400 by 100–300 and the other
        // window 150–450 by 150–350.
        const QPoint covered(350, 250);
        // Maps the point into fractions of the captured window's picture, at its pixel centre. For
        // a frame at x 100 and 300 wide, x becomes 250.5/300.
        const input::MouseMove over{float(covered.x() - frame->x() + 0.5) / float(frame->width()),
                                    float(covered.y() - frame->y() + 0.5) / float(frame->height())};
        viewer_->sendSealed(StreamMessage::mouseMove, over.encode());
        // A scroll without gestureBegins is only a wheel turn, which must leave the window order
        // alone.
        viewer_->sendSealed(StreamMessage::scroll, input::Scroll{0, 1, 0}.encode());
        // Gives any raise time to show before checking that the other window is still in front.
        QTest::qWait(300);
        QCOMPARE(activeWindow(), other.id());
        // The same turn marked as a gesture's start must raise the application whose picture is
        // under the pointer.
        viewer_->sendSealed(StreamMessage::scroll, input::Scroll{0, 1, input::Scroll::gestureBegins}.encode());
        const bool forward = QTest::qWaitFor([&] { return activeWindow() == mine.id(); }, waitMs);
        // The whole display is restored before `forward` is checked, so later tests start from it
        // even when the raise failed.
        QVERIFY(captured(QString()));
        QVERIFY(forward);
    }

    // Capture shows the application's window alone and says so in `hello`; captureAll goes back to
    // the whole display.
    void captureShowsOneApplicationAlone()
    {
        TestWindow window(xvfb_->display(), appWindow(QRect(100, 100, 300, 200), "ExampleEditor", 4105));
        QVERIFY(window.show());
        const qsizetype hellos = count(StreamMessage::hello);
        const qsizetype lists = count(StreamMessage::appList);
        send(QStringLiteral("capture"), editor);
        const std::optional<QByteArray> hello = next(StreamMessage::hello, hellos);
        QVERIFY(hello);
        // The picture is the window's.
        const QJsonObject alone = QJsonDocument::fromJson(*hello).object();
        QCOMPARE(alone.value("app").toString(), editor);
        const std::optional<QRect> frame = test::ServerProbe(host_->server).capturedWindowFrame();
        QVERIFY(frame);
        // Its sides rounded down to even, as the encoder takes them.
        QCOMPARE(QSize(alone.value("w").toInt(), alone.value("h").toInt()), QSize(frame->width() & ~1, frame->height() & ~1));
        QVERIFY(next(StreamMessage::appList, lists));

        send(QStringLiteral("captureAll"), QString());
        // hellos + 1 skips the capture's hello and takes the one that captureAll sent.
        const std::optional<QByteArray> whole = next(StreamMessage::hello, hellos + 1);
        QVERIFY(whole);
        QCOMPARE(QJsonDocument::fromJson(*whole).object().value("app").toString(), QString());
        QCOMPARE(QJsonDocument::fromJson(*whole).object().value("w").toInt(), 1280);
    }

    // An application that shows no window is launched; when still none shows, the whole display
    // stays captured and the host says why.
    void captureOfAnApplicationWithoutAWindowKeepsTheDisplay()
    {
        const qsizetype logStart = logSize();
        const qsizetype hellos = count(StreamMessage::hello);
        const qsizetype lists = count(StreamMessage::appList);
        QElapsedTimer clock;
        clock.start();
        send(QStringLiteral("capture"), ghost);
        const std::optional<QByteArray> hello = next(StreamMessage::hello, hellos);
        QVERIFY(hello);
        // captureSettle (600) plus launchWait (1200) is 1800 ms before the whole-display hello;
        // 1700 leaves slack.
        QVERIFY(clock.elapsed() >= 1700);
        QCOMPARE(QJsonDocument::fromJson(*hello).object().value("app").toString(), QString());
        // Ghost runs `true`, which exits at once, so no running application gives a name and the
        // message carries the id.
        QCOMPARE(host_->server.message(), L10n::shared().format(QStringLiteral("client.app.noWindow"), ghost));
        QVERIFY(newLog(logStart).contains(QStringLiteral("xem riêng \"") + ghost + QStringLiteral("\": app không có cửa sổ nào đang hiện")));
        QVERIFY(next(StreamMessage::appList, lists));
    }

    // Commands that are not a JSON object of texts with "cmd" are ignored unlogged; an unknown
    // verb is logged and does nothing.
    void malformedAndUnknownCommands()
    {
        const qsizetype logStart = logSize();
        const qsizetype lists = count(StreamMessage::appList);
        // A number in cmd, a missing cmd and an array all fail to decode and are dropped without a
        // log line.
        viewer_->sendSealed(StreamMessage::appCommand, R"({"cmd": 7, "id": "x"})");
        viewer_->sendSealed(StreamMessage::appCommand, R"({"id": "x"})");
        viewer_->sendSealed(StreamMessage::appCommand, "[\"quit\"]");
        viewer_->sendSealed(StreamMessage::appCommand, R"({"cmd": "explode"})");
        // The unknown verb is logged with an empty id, shown as "".
        QVERIFY(QTest::qWaitFor([&] { return newLog(logStart).contains(QStringLiteral("lệnh app: \"explode\" \"\"")); }, waitMs));
        // The extra wait lets any late log lines from the earlier messages arrive before they are
        // counted.
        QTest::qWait(300);
        QCOMPARE(newLog(logStart).count(QStringLiteral("lệnh app: ")), 1);
        // No list follows malformed or unknown commands.
        QCOMPARE(count(StreamMessage::appList), lists);
    }
};

QTEST_MAIN(ApplicationServiceTest)
#include "application_service_test.moc"
