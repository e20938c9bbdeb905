// The remote-screen window's keyboard and panels against a real host: the session program's host
// half serving a private X server with a window manager and windows of the test's own.
#include "e2e/testing/window_at_host.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/recording_window.h"
#include "platform/x11/window_control.h"
#include "viewer/window/shortcuts_panel_model.h"
#include "viewer/window/virtual_keyboard_model.h"
#include "viewer/window/windows_panel_model.h"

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
        RecordingWindow focused(hostDisplay_.display(), QRect(300, 200, 300, 200));
        QVERIFY(focused.show());
        Ewmh ewmh(hostDisplay_.display());
        QTRY_COMPARE_WITH_TIMEOUT(ewmh.activeWindow(), focused.id(), waitMs);
        const std::optional<QRect> area = ewmh.workArea();
        QVERIFY(area);
        panel<WindowsPanelModel>()->snapWindow(QStringLiteral("left"), QStringLiteral("screen.win.left"));
        WindowControl control(ewmh);
        const QRect half(area->topLeft(), QSize(area->width() / 2, area->height()));
        QTRY_VERIFY_WITH_TIMEOUT(control.frame(focused.id()).value_or(QRect()) == half, waitMs);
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
