#include "app/desktop_shell.h"

#include "app/panel_window.h"
#include "app/testing/coordinator_rig.h"
#include "app/testing/desktop_test_main.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/window_control.h"
#include "protocol/store/l10n.h"
#include "viewer/window/testing/fake_remote_screens.h"

#include <QDir>
#include <QRegularExpression>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>
#include <QSystemTrayIcon>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace ryn;

namespace {

using State = RelayLink::State;

// Makes nothing until the test lets it: a panel root that loads as late as the test wants.
class HeldIncubation final : public QQmlIncubationController {
public:
    void release() { incubateFor(5000); }
};

// A root quicker to make than the panel's, for the tests of the window around it.
PanelRoot plainRoot(Coordinator&, DesktopShell&, QObject&)
{
    return {QStringLiteral("QtQuick"), QStringLiteral("Rectangle"),
            {{QStringLiteral("implicitWidth"), 300}, {QStringLiteral("implicitHeight"), 200},
             {QStringLiteral("color"), QStringLiteral("#4c70f7")}}};
}

// Pixels that read as the status dot's green.
int greenPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.green() > 150 && colour.red() < 110 && colour.blue() < 140 ? 1 : 0;
        }
    }
    return count;
}

// Pixels of the icon's blue and violet square.
int brandPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.blue() > 200 && colour.red() > 60 && colour.red() < 130 && colour.green() < 130 ? 1 : 0;
        }
    }
    return count;
}

QImage grab(QRect area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

QString screenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/desktop-shell");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class DesktopShellTest : public QObject {
    Q_OBJECT

    XvfbSession& xvfb_;

    void click(QPoint at) { clickAt(xvfb_.display(), at); }

    bool startTrayer()
    {
        return xvfb_.startTray(XvfbSession::Edge::top)
            && QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
    }

    // Each language's picture of the screen part, once what it shows has settled.
    void screenshots(const QString& name, const std::function<QRect()>& area)
    {
        for (const L10n::Lang lang : {L10n::Lang::vi, L10n::Lang::en}) {
            L10n::shared().setLang(lang);
            QTest::qWait(400);
            const QString file = screenshotFolder() + u'/' + name + u'-' + L10n::rawValue(lang) + QStringLiteral(".png");
            QVERIFY(grab(area()).save(file));
        }
        L10n::shared().setLang(L10n::Lang::system);
    }

public:
    explicit DesktopShellTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private slots:
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << test::TemporaryStreamLog::contents();
    }

    // No tray: the panel is an ordinary window titled "Ryn" that shows at launch with the panel's
    // root and stays in the task bar; closing hides it, the program goes on, and a reopen shows it
    // again.
    void aPlainWindowWithoutATray()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        test::CoordinatorRig rig;
        rig->stream().identity().loadOrCreate();
        rig->stream().identity().adoptServerID(QStringLiteral("123456782"));
        rig->modeStore().setMode(AppMode::client);
        DesktopShell shell;
        shell.finishLaunching(*rig);
        QVERIFY(!shell.trayIcon());
        QVERIFY(shell.panel());
        QQuickWindow& window = shell.panel()->window();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.title(), QStringLiteral("Ryn"));
        QVERIFY(!(window.flags() & Qt::FramelessWindowHint));
        QCOMPARE(window.width(), 400);
        // The panel's root, on the host's page of the stored role.
        QCOMPARE(shell.panel()->root()->property("page").value<QQuickItem*>()->objectName(), QStringLiteral("clientPage"));
        QTest::qWait(300);
        screenshots(QStringLiteral("plain-window"), [&window] { return window.frameGeometry(); });

        Ewmh ewmh(xvfb_.display());
        const auto id = static_cast<XWindow>(window.winId());
        QVERIFY(!ewmh.hasState(id, "_NET_WM_STATE_SKIP_TASKBAR"));
        QCOMPARE(WindowControl(ewmh).close(id), 0);
        QTRY_VERIFY(!window.isVisible());
        shell.showPanel();
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(static_cast<XWindow>(window.winId()), id);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QString::fromUtf8("mở lại: đưa bảng điều khiển ra trước")));
    }

    // No tray, and a remote screen opened at launch: the panel that shows itself meanwhile stays
    // beneath that window and leaves it the focus; asked for, it comes forward.
    void aPlainWindowKeepsBeneathAScreenOpenedAtLaunch()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QRasterWindow screen;
        screen.setGeometry(QRect(260, 60, 1000, 700));
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        test::FakeRemoteScreens screens;
        screens.keys.insert(QStringLiteral("127.0.0.1:5910"));
        test::CoordinatorRig rig;
        rig->modeStore().setMode(AppMode::remote);
        DesktopShell shell;
        shell.setScreens(screens);
        shell.finishLaunching(*rig);
        QQuickWindow& panel = shell.panel()->window();
        QTRY_VERIFY_WITH_TIMEOUT(panel.isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        Ewmh ewmh(xvfb_.display());
        const auto above = [&ewmh](const QWindow& upper, const QWindow& lower) {
            const std::vector<XWindow> order = ewmh.stackingOrder();
            const auto place = [&order](const QWindow& window) {
                return std::find(order.begin(), order.end(), static_cast<XWindow>(window.winId())) - order.begin();
            };
            return place(upper) > place(lower);
        };
        QTest::qWait(300);
        QVERIFY(above(screen, panel));
        QVERIFY(screen.isActive());
        screenshots(QStringLiteral("plain-window-beneath-a-screen"),
                    [] { return QGuiApplication::primaryScreen()->geometry(); });
        QVERIFY(above(screen, panel));

        shell.showPanel();
        QTRY_VERIFY(above(panel, screen));
        QTRY_VERIFY(panel.isActive());
    }

    // With a tray host: the icon is embedded and drawn; a click on it shows the panel beside it,
    // inside the screen; the icon's dot turns green as the pairing link goes online; a second
    // click closes the panel.
    void trayIcon()
    {
        QVERIFY2(startTrayer(), "trayer, the tray host of these tests, did not start");
        test::CoordinatorRig rig;
        rig->stream().identity().loadOrCreate();
        rig->stream().identity().adoptServerID(QStringLiteral("123456782"));
        rig->modeStore().setMode(AppMode::client);
        DesktopShell shell;
        shell.finishLaunching(*rig);
        QSystemTrayIcon* icon = shell.trayIcon();
        QVERIFY(icon);
        QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(brandPixels(grab(icon->geometry())) > icon->geometry().width(), 10000);
        QQuickWindow& window = shell.panel()->window();
        QTRY_VERIFY_WITH_TIMEOUT(shell.panel()->isReady(), 10000);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.flags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);

        const QRect iconArea = icon->geometry();
        click(iconArea.center());
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // An accessory application: the panel stays out of the task bar.
        QTRY_VERIFY(Ewmh(xvfb_.display()).hasState(static_cast<XWindow>(window.winId()), "_NET_WM_STATE_SKIP_TASKBAR"));
        const QRect panel = window.frameGeometry();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(panel), qPrintable(QStringLiteral("panel %1,%2 %3x%4").arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())));
        QVERIFY2(panel.top() > iconArea.bottom() && panel.top() - iconArea.bottom() < 40,
                 qPrintable(QStringLiteral("panel top %1, icon bottom %2").arg(panel.top()).arg(iconArea.bottom())));
        QVERIFY(panel.left() <= iconArea.right());

        const int greenBefore = greenPixels(grab(iconArea));
        rig.relay().setStatus({State::online, {}});
        QTRY_VERIFY_WITH_TIMEOUT(greenPixels(grab(iconArea)) > greenBefore + 4, 5000);
        screenshots(QStringLiteral("tray-panel"), [] { return QGuiApplication::primaryScreen()->geometry(); });

        // Clicks apart, so that the second is not a double click.
        const int apart = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200;
        QTest::qWait(apart);
        click(iconArea.center());
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
        QTest::qWait(apart);
        click(iconArea.center());
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
    }

    void aRootThatLoadsLate_data()
    {
        QTest::addColumn<bool>("readyBeforeTheRetry");
        QTest::newRow("ready before the retry") << true;
        QTest::newRow("ready after the retry") << false;
    }

    // The panel asked for while its root is still being made: one more look 0.3 s later, no more.
    void aRootThatLoadsLate()
    {
        QFETCH(bool, readyBeforeTheRetry);
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        test::CoordinatorRig rig;
        HeldIncubation incubation;
        DesktopShell::Options options;
        options.root = plainRoot;
        options.incubation = &incubation;
        DesktopShell shell(std::move(options));
        shell.finishLaunching(*rig);
        PanelWindow& panel = *shell.panel();
        QVERIFY(!panel.isReady());
        shell.showPanel();
        QVERIFY(!panel.window().isVisible());
        if (readyBeforeTheRetry) {
            incubation.release();
            QVERIFY(panel.isReady());
            QTest::qWait(100);
            QVERIFY(!panel.window().isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(panel.window().isVisible(), 5000);
            QCOMPARE(panel.window().size(), QSize(300, 200));
            return;
        }
        QTest::qWait(800);
        incubation.release();
        QVERIFY(panel.isReady());
        QTest::qWait(500);
        QVERIFY(!panel.window().isVisible());
    }

    // Closed while its root is still being made, the shell gives the making up: its engine goes
    // with nothing left in creation.
    void closedWhileTheRootIsMade()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("being created")));
        test::CoordinatorRig rig;
        HeldIncubation incubation;
        DesktopShell::Options options;
        options.root = plainRoot;
        options.incubation = &incubation;
        auto shell = std::make_unique<DesktopShell>(std::move(options));
        shell->finishLaunching(*rig);
        QVERIFY(!shell->panel()->isReady());
        shell.reset();
    }
};

RYN_DESKTOP_TEST_MAIN(DesktopShellTest, true)
#include "desktop_shell_test.moc"
