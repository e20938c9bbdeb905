#include "app/panel_toasts.h"

#include "panel/testing/panel_fixture.h"
#include "panel/testing/xvfb_gui_main.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/recording_window.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <X11/Xlib.h>

#include <thread>

using namespace ryn;

// The toasts on a private X server with openbox: where they go, that they take neither clicks nor
// the focus, and that one replaces another.
class PanelToastsTest : public QObject {
    Q_OBJECT

public:
    explicit PanelToastsTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private slots:
    void initTestCase() { fixture_.setLanguage(QStringLiteral("en")); }

    void placedInsideTheTopRightOfTheAvailableArea()
    {
        PanelToasts toasts;
        toasts.showArrival(QStringLiteral("10.0.0.5:50122"), false);
        QQuickWindow* toast = shownToast(toasts);
        QVERIFY(toast);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint wanted(available.x() + available.width() - 312, available.y() + 6);
        QCOMPARE(toast->position(), wanted);
        QCOMPARE(toast->size(), QSize(300, 74));
        QCOMPARE(mappedToasts(), QList<QRect>{QRect(wanted, QSize(300, 74))});
    }

    // The open panel at the top right keeps its place: the toast goes beside it, at the top, or
    // below it when the panel leaves no room to its left.
    void besideTheOpenPanelRatherThanOverIt_data()
    {
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<QPoint>("wanted");
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect right(available.right() + 1 - 400, available.top(), 400, 520);
        QTest::newRow("beside") << right << QPoint(right.left() - 306, available.top() + 6);
        const QRect wide(available.left(), available.top(), available.width(), 300);
        QTest::newRow("below") << wide << QPoint(available.right() + 1 - 312, wide.bottom() + 7);
    }

    void besideTheOpenPanelRatherThanOverIt()
    {
        QFETCH(QRect, panel);
        QFETCH(QPoint, wanted);
        QWindow open;
        open.setFlags(Qt::Tool | Qt::FramelessWindowHint);
        open.setGeometry(panel);
        open.show();
        QVERIFY(QTest::qWaitForWindowExposed(&open, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(open.frameGeometry(), panel, 5000);

        PanelToasts toasts;
        toasts.showArrival(QStringLiteral("10.0.0.5:50122"), false);
        QQuickWindow* toast = shownToast(toasts);
        QVERIFY(toast);
        QCOMPARE(toast->position(), wanted);
        QVERIFY(!toast->geometry().intersects(panel));
    }

    // A browser's session that moves onto its data channel after it arrived: the arrival toast on
    // screen says so; a toast of another kind is left as it is.
    void arrivalShowsThePathTakenNow()
    {
        PanelToasts toasts;
        toasts.showArrival(QStringLiteral("browser-1"), true);
        QQuickWindow* toast = shownToast(toasts);
        QVERIFY(toast);
        const auto chip = [&] {
            return toast->findChild<QQuickItem*>(QStringLiteral("toastChip"))->property("text").toString();
        };
        QCOMPARE(chip(), QStringLiteral("via server"));
        toasts.showArrivalPath(false);
        QCOMPARE(chip(), QStringLiteral("direct"));
        toasts.showArrivalPath(true);
        QCOMPARE(chip(), QStringLiteral("via server"));

        toasts.showGuessing(2);
        QQuickWindow* guessing = shownToast(toasts);
        QVERIFY(guessing);
        toasts.showArrivalPath(true);
        QCOMPARE(guessing->property("viaRelay").toBool(), false);
        QCOMPARE(guessing->property("kind").toString(), QStringLiteral("guessing"));
    }

    // A viewer that took another's place says so in its title; its path follows it as an
    // arrival's does. An arrival after it says only that a device connected.
    void aTakeOverIsToldAsSuch()
    {
        PanelToasts toasts;
        toasts.showTakeOver(QStringLiteral("203.0.113.1"), true);
        QQuickWindow* toast = shownToast(toasts);
        QVERIFY(toast);
        const auto text = [&toast](const char* name) {
            return toast->findChild<QQuickItem*>(QLatin1String(name))->property("text").toString();
        };
        QCOMPARE(text("toastTitle"), QStringLiteral("Another device took over"));
        QCOMPARE(text("toastDetail"), QStringLiteral("203.0.113.1"));
        toasts.showArrivalPath(false);
        QCOMPARE(text("toastChip"), QStringLiteral("direct"));

        toasts.showArrival(QStringLiteral("203.0.113.1"), true);
        toast = shownToast(toasts);
        QVERIFY(toast);
        QCOMPARE(text("toastTitle"), QStringLiteral("A device just connected"));
    }

    void clicksGoThroughAndTheFocusStays()
    {
        RecordingWindow below(xvfb_.display(), QRect(800, 0, 480, 200));
        QVERIFY(below.show());
        Ewmh ewmh(xvfb_.display());
        QTRY_VERIFY_WITH_TIMEOUT(ewmh.activeWindow() != 0, 10000);
        const XWindow active = ewmh.activeWindow();

        // Up for as long as the click may take on a busy machine: one on a toast already gone
        // would reach the window below whatever the toast does with clicks.
        ToastOptions options;
        options.shown = std::chrono::minutes(1);
        PanelToasts toasts(options);
        toasts.showKicked(QStringLiteral("Office"));
        QQuickWindow* toast = shownToast(toasts);
        QVERIFY(toast);
        below.clear();
        clickAt(xvfb_.display(), toast->geometry().center());
        QVERIFY(below.waitFor([](const RecordingWindow::Events& events) {
            return RecordingWindow::count(events, RecordingWindow::Event::Kind::buttonPress, 1) > 0;
        }));
        QCOMPARE(ewmh.activeWindow(), active);
        QVERIFY(!toast->isActive());
    }

    // A second toast a second after the first replaces it, and goes 4 s after its own call.
    void newerToastReplacesTheOlder()
    {
        PanelToasts toasts;
        toasts.showArrival(QString(), true);
        QPointer<QQuickWindow> first = shownToast(toasts);
        QVERIFY(first);
        QTest::qWait(1000);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        toasts.showGuessing(7);
        QQuickWindow* second = shownToast(toasts);
        QVERIFY(second && second != first);
        QTRY_COMPARE_WITH_TIMEOUT(mappedToasts().size(), 1, 5000);
        QVERIFY(!first || !first->isVisible());
        QCOMPARE(second->findChild<QQuickItem*>(QStringLiteral("toastDetail"))->property("text").toString(),
                 QStringLiteral("7 wrong attempts recently. Change the 6-digit code now so that nobody guesses it."));
        QTRY_VERIFY_WITH_TIMEOUT(toasts.presenter().toast() == nullptr, 8000);
        QVERIFY2(sinceSecond.elapsed() >= 3900, qPrintable(QString::number(sinceSecond.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(mappedToasts().isEmpty(), 5000);
    }

    void callsFromOtherThreadsAreCarriedOutOnTheMainThread()
    {
        PanelToasts toasts;
        std::thread caller([&] { toasts.showGuessing(3); });
        caller.join();
        QTRY_VERIFY_WITH_TIMEOUT(toasts.presenter().toast() != nullptr, 10000);
        QCOMPARE(toasts.presenter().toast()->thread(), QThread::currentThread());
    }

    void withoutAScreenAtTheOriginAndHiddenAsUsual()
    {
        PanelToasts toasts(ToastOptions{.shown = std::chrono::milliseconds(300), .screen = [] { return nullptr; }});
        toasts.showKicked(QStringLiteral("Office"));
        QQuickWindow* toast = shownToast(toasts);
        QVERIFY(toast);
        QCOMPARE(toast->position(), QPoint(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(toasts.presenter().toast() == nullptr, 5000);
    }

private:
    static QQuickWindow* shownToast(PanelToasts& toasts)
    {
        QQuickWindow* toast = toasts.presenter().toast();
        if (!toast || !QTest::qWaitForWindowExposed(toast, 10000))
            return nullptr;
        return toast;
    }

    // The viewable top-level windows the window manager does not handle, of a toast's size.
    QList<QRect> mappedToasts()
    {
        Display* display = xvfb_.display().raw();
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        QList<QRect> found;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
                && attributes.override_redirect && attributes.width == 300 && attributes.height == 74)
                found << QRect(attributes.x, attributes.y, attributes.width, attributes.height);
        }
        XFree(children);
        return found;
    }

    XvfbSession& xvfb_;
    test::PanelFixture fixture_;
};

RYN_XVFB_GUI_TEST_MAIN(PanelToastsTest)
#include "panel_toasts_test.moc"
