// The remote-screen window's keyboard and panels against a real host: the session program's host
// half serving a private X server with a window manager, windows of the test's own and xmessage.
#include "e2e/testing/window_at_host.h"
#include "platform/process/tied_process.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/recording_window.h"
#include "platform/x11/window_control.h"
#include "platform/x11/x_property.h"
#include "viewer/window/shortcuts_panel_model.h"
#include "viewer/window/virtual_keyboard_model.h"
#include "viewer/window/windows_panel_model.h"


#include <signal.h>

using namespace ryn;

namespace {

constexpr int waitMs = 30000;
const QSize hostScreen(800, 600);

} // namespace

class PanelsTest : public QObject {
    Q_OBJECT

public:
    PanelsTest(XvfbSession& hostDisplay, XvfbSession&) : hostDisplay_(hostDisplay), atHost_(hostDisplay) {}

private:
    XvfbSession& hostDisplay_;
    test::WindowAtHost atHost_;
    ScreenWindow* window_ = nullptr;

    template <typename Panel>
    std::unique_ptr<Panel> panel()
    {
        auto made = std::make_unique<Panel>();
        made->setScreen(&window_->model());
        return made;
    }

    // A window at the host, shown and active as a person's application would be; null when it did
    // not get there.
    std::unique_ptr<RecordingWindow> focusedWindow()
    {
        auto window = std::make_unique<RecordingWindow>(hostDisplay_.display(), QRect(300, 200, 300, 200));
        Ewmh ewmh(hostDisplay_.display());
        const bool active = window->show() && QTest::qWaitFor([&] { return ewmh.activeWindow() == window->id(); }, waitMs);
        return active ? std::move(window) : nullptr;
    }

    // Clicks the tile of that shortcut in its group's panel.
    void fire(const QString& group, const QString& name)
    {
        const auto shortcuts = panel<ShortcutsPanelModel>();
        shortcuts->setTitleKey(group);
        const QVariantList tiles = shortcuts->tiles();
        for (int i = 0; i < tiles.size(); ++i) {
            if (tiles.at(i).toMap().value(QStringLiteral("nameKey")) == name) {
                shortcuts->sendShortcut(i);
                return;
            }
        }
        QFAIL(qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        window_ = atHost_.open(waitMs);
        QVERIFY(window_);
    }

    void cleanupTestCase()
    {
        window_ = nullptr;
        atHost_.close();
    }

    // A line typed on the keyboard arrives whole in the host's focused window.
    void typedLineArrives()
    {
        RecordingWindow typedInto(hostDisplay_.display(), QRect(100, 100, 400, 300));
        QVERIFY(typedInto.show());
        const auto keyboard = panel<VirtualKeyboardModel>();
        const QString line = QStringLiteral("Tiếng Việt — ok");
        keyboard->setChuGui(line);
        keyboard->sendTyped(false);
        QTRY_COMPARE_WITH_TIMEOUT(typedInto.typedText(), line, waitMs);
    }

    // The "left" tile puts the focused window on the left half of the work area.
    void snapLeft()
    {
        const auto focused = focusedWindow();
        QVERIFY(focused);
        Ewmh ewmh(hostDisplay_.display());
        const std::optional<QRect> area = ewmh.workArea();
        QVERIFY(area);
        panel<WindowsPanelModel>()->snapWindow(QStringLiteral("left"), QStringLiteral("screen.win.left"));
        WindowControl control(ewmh);
        const QRect half(area->topLeft(), QSize(area->width() / 2, area->height()));
        QTRY_VERIFY_WITH_TIMEOUT(control.frame(focused->id()).value_or(QRect()) == half, waitMs);
    }

    // The minimise tile minimises the host's active window.
    void minimise()
    {
        const auto focused = focusedWindow();
        QVERIFY(focused);
        Ewmh ewmh(hostDisplay_.display());
        fire(QStringLiteral("sc.group.screen"), QStringLiteral("sc.minimise"));
        QTRY_VERIFY_WITH_TIMEOUT(ewmh.isMinimised(focused->id()) && !ewmh.isViewable(focused->id()), waitMs);
    }

    // The tiling tiles put the active window on each half of the work area in turn, then over all
    // of it, whatever chords the window manager knows (openbox knows none of them).
    void tilesThroughTheHost()
    {
        const auto focused = focusedWindow();
        QVERIFY(focused);
        Ewmh ewmh(hostDisplay_.display());
        const std::optional<QRect> area = ewmh.workArea();
        QVERIFY(area);
        WindowControl control(ewmh);
        const int width = area->width() / 2;
        const int height = area->height() / 2;
        const std::pair<const char*, QRect> tiles[] = {
            {"sc.tileLeft", QRect(area->topLeft(), QSize(width, area->height()))},
            {"sc.tileRight", QRect(area->left() + width, area->top(), area->width() - width, area->height())},
            {"sc.tileTop", QRect(area->topLeft(), QSize(area->width(), height))},
            {"sc.tileBottom", QRect(area->left(), area->top() + height, area->width(), area->height() - height)},
            {"sc.tileFill", *area},
        };
        for (const auto& [name, frame] : tiles) {
            fire(QStringLiteral("sc.group.window"), QString::fromLatin1(name));
            QTRY_COMPARE_WITH_TIMEOUT(control.frame(focused->id()).value_or(QRect()), frame, waitMs);
        }
    }

    // The force-quit tile asks the host's active window to close: an application that answers
    // closes it; one that hangs has its X connection ended, which Xlib reports when it wakes.
    void forceQuit_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::newRow("answers") << false;
        QTest::newRow("hangs") << true;
    }

    void forceQuit()
    {
        QFETCH(bool, hangs);
        TiedProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(hostDisplay_.displayName()));
        application.setProcessEnvironment(environment);
        application.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("forcequit"),
                                                       QStringLiteral("Ryn")});
        QVERIFY(application.waitForStarted(waitMs));
        Ewmh ewmh(hostDisplay_.display());
        const auto activeApplication = [&] {
            const XWindow active = ewmh.activeWindow();
            const auto windowClass = XProperty::windowClass(hostDisplay_.display(), active);
            return windowClass && windowClass->instance == QLatin1String("forcequit") ? active : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(activeApplication() != 0, waitMs);
        const XWindow window = activeApplication();
        if (hangs)
            ::kill(pid_t(application.processId()), SIGSTOP);
        fire(QStringLiteral("sc.group.system"), QStringLiteral("sc.forceQuit"));
        const auto listed = [&] {
            const std::vector<XWindow> clients = ewmh.clientList();
            return std::find(clients.begin(), clients.end(), window) != clients.end();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!listed(), waitMs);
        if (hangs)
            ::kill(pid_t(application.processId()), SIGCONT);
        // The application may have ended, and been reaped while the check above waited.
        QTRY_COMPARE_WITH_TIMEOUT(application.state(), QProcess::NotRunning, waitMs);
        QCOMPARE(application.readAllStandardError().contains("broken"), hangs);
    }

    // The show-desktop tile has the window manager show the desktop.
    void showDesktop()
    {
        Ewmh ewmh(hostDisplay_.display());
        QVERIFY(!ewmh.showingDesktop());
        const auto shortcuts = panel<ShortcutsPanelModel>();
        shortcuts->setTitleKey(QStringLiteral("sc.group.screen"));
        QCOMPARE(shortcuts->tiles().first().toMap().value(QStringLiteral("nameKey")).toString(),
                 QStringLiteral("sc.showDesktop"));
        shortcuts->sendShortcut(0);
        QTRY_VERIFY_WITH_TIMEOUT(ewmh.showingDesktop(), waitMs);
    }
};

int main(int argc, char** argv)
{
    return test::runAtHost<PanelsTest>(argc, argv, hostScreen, true);
}

#include "panels_test.moc"
