// The sharing person ends a session from the panel: the `ryn` program shares one X display, with a
// system tray in a bar along its bottom (trayer) or without one, and another `ryn` views it from a
// second display through a pairing server on loopback, its pointer resting on the picture as a
// watching person's does. The person at the host moves their own pointer and clicks as a hand
// does; every step is judged by what the displays show.
#include "app/testing/ryn_process.h"
#include "base/testing/files.h"
#include "e2e/testing/kept_screen.h"
#include "e2e/testing/loopback_pairing.h"
#include "e2e/testing/shown_text.h"
#include "platform/x11/input_injector.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/shown_windows.h"
#include "platform/x11/test_window.h"
#include "platform/x11/x_property.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/window/testing/quadrant_picture.h"
#include "viewer/window/testing/quadrant_window.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <memory>
#include <optional>

using namespace ryn;
using test::RynProcess;

namespace {

// Twice what a person waits, for runs under the sanitizers beside other tests.
constexpr int pictureWaitMs = 20000;
const QSize screenSize(1280, 800);
const QString passcode = QStringLiteral("583920");
const QString windowSuffix = QString::fromUtf8(" — Ryn");
const QString panelTitle = QStringLiteral("Ryn");
const QString screenshots = QStringLiteral(RYN_SCREENSHOT_DIR);
// The most the panel's bottom may lie above the tray icon's top (a gap of 4, and the tray's own
// margin around the icon).
constexpr int mostAboveIcon = 10;
// From the panel's bottom right: the footer's settings button; from the settings page's top left:
// its back button.
const QPoint settingsButton(-104, -24);
const QPoint backButton(27, 25);

QImage screenOf(XvfbSession& display, const QString& name = QString())
{
    return test::keptScreen(display.display(), screenSize, screenshots, name);
}

// The small viewable windows of the program's class inside other windows: the icons it embedded
// in a tray, on the screen.
void embeddedIcons(XDisplay& display, XWindow window, int depth, QList<QRect>& found)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display.raw(), window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display.raw(), children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const auto kind = XProperty::windowClass(display, children[i]);
        if (depth >= 2 && kind && kind->instance == QLatin1String("ryn") && attributes.width <= 64
            && attributes.height <= 64) {
            int x = 0;
            int y = 0;
            Window ignored = 0;
            XTranslateCoordinates(display.raw(), children[i], display.root(), 0, 0, &x, &y, &ignored);
            found << QRect(x, y, attributes.width, attributes.height);
        }
        embeddedIcons(display, children[i], depth + 1, found);
    }
    XFree(children);
}

QList<QRect> trayIcons(XDisplay& display)
{
    QList<QRect> found;
    embeddedIcons(display, display.root(), 0, found);
    return found;
}

// The panel's red: the viewer card's disconnect control, its symbol and words.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// The middle of the first line of the panel that shows red: the disconnect control.
std::optional<QPoint> redControlIn(const QImage& screen, const QRect& panel)
{
    for (int y = panel.top(); y <= panel.bottom(); ++y) {
        int reds = 0;
        for (int x = panel.left(); x <= panel.right(); ++x)
            reds += isRed(screen.pixel(x, y)) ? 1 : 0;
        if (reds >= 3)
            return QPoint(panel.center().x(), y + 4);
    }
    return std::nullopt;
}

QString rect(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    XvfbSession hostX_;
    XvfbSession viewerX_;
    // The person at each display.
    std::unique_ptr<InputInjector> hostPerson_;
    std::unique_ptr<InputInjector> viewerPerson_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    std::unique_ptr<TestWindow> quadrantWindow_;
    const test::Quadrants quadrants_;

    // A host with its own home and the passcode the test knows, once the pairing server has given
    // it its ID.
    std::unique_ptr<RynProcess> startHost(const QString& name, const QString& language, QString& machineID)
    {
        const QString home = folder_.filePath(name);
        if (!test::presetPasscode(home, passcode))
            return nullptr;
        auto host = std::make_unique<RynProcess>(home, test::onTheDesktop(hostX_, pairing_->host(), language));
        host->start({"--role", "client", "--port", "0"});
        if (QTest::qWaitFor([&] { return !test::machineIDAt(home).isEmpty(); }, test::startWaitMs))
            machineID = test::machineIDAt(home);
        return host;
    }

    // The viewer's window of the machine, once it shows the host's screen.
    bool showsHost(const QString& title)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<QRect> windows = shownWindowsTitled(viewerX_.display(), title);
                return windows.size() == 1 && quadrants_.shownIn(screenOf(viewerX_), windows.front());
            },
            pictureWaitMs);
    }

    // A click as a hand makes it: the pointer glides there, rests a moment, presses and lets go.
    void clickByHand(QPoint at)
    {
        const QPoint from = hostPerson_->position();
        for (int step = 1; step <= 10; ++step) {
            hostPerson_->moveTo(from + (at - from) * step / 10);
            QTest::qWait(30);
        }
        QTest::qWait(300);
        hostPerson_->press(InputInjector::Button::left);
        QTest::qWait(90);
        hostPerson_->release(InputInjector::Button::left);
    }

    std::optional<QRect> shownPanel(int timeoutMs = 10000)
    {
        QList<QRect> panels;
        if (!QTest::qWaitFor([&] { return (panels = shownWindowsTitled(hostX_.display(), panelTitle)).size() == 1; },
                             timeoutMs))
            return std::nullopt;
        return panels.front();
    }

    // The panel once its height is no longer `height`.
    std::optional<QRect> panelOtherThan(int height)
    {
        std::optional<QRect> panel;
        const bool changed = QTest::qWaitFor(
            [&] { return (panel = shownPanel(0)) && panel->height() != height; }, 10000);
        QTest::qWait(500);
        return changed ? shownPanel(0) : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        for (XvfbSession* display : {&hostX_, &viewerX_})
            QVERIFY(display->start(screenSize) && display->startWindowManager());
        hostPerson_ = InputInjector::open(hostX_.displayName());
        viewerPerson_ = InputInjector::open(viewerX_.displayName());
        QVERIFY(hostPerson_ && viewerPerson_);

        pairing_ = test::loopbackPairing(folder_.filePath(QStringLiteral("pairing-server.log")));
        QVERIFY(pairing_);

        quadrantWindow_ = std::make_unique<TestWindow>(hostX_.display(), TestWindow::spec(QRect(QPoint(0, 0), screenSize)));
        QVERIFY(quadrantWindow_->show());
        test::paintQuadrants(hostX_.display(), quadrantWindow_->id(), screenSize, quadrants_);
    }

    void cleanup() { hostX_.stopTray(); }

    void endingTheSession_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("throughSettings");
        QTest::addColumn<QString>("language");
        QTest::newRow("tray panel, Vietnamese") << QStringLiteral("tray-vi") << true << false << QStringLiteral("vi_VN");
        QTest::newRow("tray panel after the settings, English")
            << QStringLiteral("tray-settings-en") << true << true << QStringLiteral("en_US");
        QTest::newRow("panel window, Vietnamese") << QStringLiteral("window-vi") << false << false << QStringLiteral("vi_VN");
    }

    // While a viewer watches, the host's person opens the panel (from the tray icon, or the
    // window a desktop without a tray shows) and presses the viewer card's disconnect control
    // twice: the first press arms it and the panel stays; the second ends the session, and the
    // viewer's window closes saying that the host ended it. Their pointer stays theirs throughout,
    // and the tray's panel stays against the icon across the settings page and back.
    void endingTheSession()
    {
        QFETCH(QString, name);
        QFETCH(bool, tray);
        QFETCH(bool, throughSettings);
        QFETCH(QString, language);
        if (tray)
            QVERIFY2(hostX_.startTray(XvfbSession::Edge::bottom), "trayer, the tray of the sharing desktop, did not start");
        QString machineID;
        const auto host = startHost(QStringLiteral("host-") + name, language, machineID);
        QVERIFY(host);
        QVERIFY2(!machineID.isEmpty(), qPrintable(host->errors() + host->log()));

        QProcessEnvironment viewerEnvironment = test::onTheDesktop(viewerX_, pairing_->host());
        viewerEnvironment.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        RynProcess viewer(folder_.filePath(QStringLiteral("viewer-") + name), viewerEnvironment);
        viewer.start({"--role", "remote", "--port", "0", "--open", machineID});
        const QString title = machineID.left(3) + u' ' + machineID.mid(3, 3) + u' ' + machineID.mid(6) + windowSuffix;
        QVERIFY2(showsHost(title), qPrintable(viewer.errors() + viewer.log()));
        // The watching person's pointer rests on the picture.
        viewerPerson_->moveTo(shownWindowsTitled(viewerX_.display(), title).front().center());

        std::optional<QRect> panel;
        QRect icon;
        if (tray) {
            QList<QRect> icons;
            QVERIFY2(QTest::qWaitFor([&] { return (icons = trayIcons(hostX_.display())).size() == 1; }, test::startWaitMs),
                     qPrintable(host->log()));
            icon = icons.front();
            clickByHand(icon.center());
        }
        panel = shownPanel();
        QVERIFY2(panel, qPrintable(host->log()));
        QTest::qWait(1000);
        panel = shownPanel();
        QVERIFY(panel);
        // Against the icon: just above it, not over it.
        const auto againstIcon = [&icon](const QRect& shown) {
            const int above = icon.top() - 1 - shown.bottom();
            return above >= 0 && above <= mostAboveIcon;
        };
        if (tray)
            QVERIFY2(againstIcon(*panel), qPrintable(rect(*panel) + u' ' + rect(icon)));

        if (throughSettings) {
            const int hostPanelHeight = panel->height();
            clickByHand(panel->bottomRight() + settingsButton);
            const auto settings = panelOtherThan(hostPanelHeight);
            QVERIFY2(settings, "the settings page did not come");
            screenOf(hostX_, QStringLiteral("settings-") + name);
            QVERIFY2(againstIcon(*settings), qPrintable(rect(*settings) + u' ' + rect(icon)));
            clickByHand(settings->topLeft() + backButton);
            panel = panelOtherThan(settings->height());
            QVERIFY2(panel, "the host panel did not come back");
            QVERIFY2(againstIcon(*panel), qPrintable(rect(*panel) + u' ' + rect(icon)));
        }

        // The time on the card ticks, so new pictures go to the viewer; its resting pointer
        // leaves the host's alone.
        const QPoint rest = panel->topLeft() + QPoint(200, 30);
        clickByHand(rest);
        QTest::qWait(2500);
        QCOMPARE(pointerOn(hostX_.display()), rest);

        const QImage calm = screenOf(hostX_, QStringLiteral("panel-") + name);
        const auto control = redControlIn(calm, *panel);
        QVERIFY2(control, "no disconnect control on the panel");
        // A spot of the control's background left of its symbol, which deepens while it is armed.
        const QPoint backdrop(panel->left() + 17, control->y());
        clickByHand(*control);
        QTest::qWait(1000);
        const QImage armed = screenOf(hostX_, QStringLiteral("armed-") + name);
        QVERIFY2(shownPanel(0), "the panel went at the first press");
        QVERIFY2(QColor(armed.pixel(backdrop)).green() < QColor(calm.pixel(backdrop)).green() - 8,
                 qPrintable(QColor(calm.pixel(backdrop)).name() + u' ' + QColor(armed.pixel(backdrop)).name()));
        QVERIFY(!host->log().contains(QString::fromUtf8("chủ máy ngắt phiên")));

        clickByHand(*control);
        // The toast that says it lasts 4 s: the viewer's display is pictured from the press until
        // 2 s after its window went, the last pictures kept, and read afterwards.
        QList<QImage> recent;
        QElapsedTimer sincePress;
        sincePress.start();
        qint64 goneAt = -1;
        while (sincePress.elapsed() < test::stopWaitMs && (goneAt < 0 || sincePress.elapsed() < goneAt + 2000)) {
            recent << screenOf(viewerX_);
            if (recent.size() > 10)
                recent.removeFirst();
            if (goneAt < 0 && shownWindowsTitled(viewerX_.display(), title).isEmpty())
                goneAt = sincePress.elapsed();
            QTest::qWait(400);
        }
        QVERIFY2(goneAt >= 0, qPrintable(host->log()));
        QString says;
        for (qsizetype i = recent.size() - 1; i >= 0; --i) {
            says = test::shownText(recent[i]);
            if (test::reads(says, QStringLiteral("Session ended"))) {
                recent[i].save(screenshots + QStringLiteral("/ended-") + name + QStringLiteral(".png"));
                break;
            }
        }
        QVERIFY2(test::reads(says, QStringLiteral("Session ended")), qPrintable(says));
        QVERIFY(host->log().contains(QString::fromUtf8("chủ máy ngắt phiên")));
        QVERIFY(viewer.terminate());
        QVERIFY(host->terminate());
    }
};

QTEST_GUILESS_MAIN(TrayTest)
#include "tray_test.moc"
