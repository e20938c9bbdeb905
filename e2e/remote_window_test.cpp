// The remote-screen window against a real host: the session program's host half serving one
// private X server, and the window on another with a window manager, the user's clicks and wheel
// made there through XTEST.
#include "e2e/testing/window_at_host.h"
#include "platform/x11/input_injector.h"
#include "platform/x11/recording_window.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/stream_video_view.h"
#include "viewer/window/testing/quadrant_picture.h"
#include "viewer/window/testing/quadrant_window.h"
#include "viewer/window/testing/screen_pixels.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/testing/window_test_main.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <cstdio>

using namespace ryn;
using test::ColourCounts;
using test::Quadrants;

namespace {

constexpr int waitMs = 30000;
// The host's screen is 4:3, so the 16:10 window shows it with bars left and right.
const QSize hostScreen(800, 600);

} // namespace

class RemoteWindowTest : public QObject {
    Q_OBJECT

public:
    RemoteWindowTest(XvfbSession& hostDisplay, XvfbSession& viewerDisplay)
        : hostDisplay_(hostDisplay), viewerDisplay_(viewerDisplay)
    {
    }

private:
    XvfbSession& hostDisplay_;
    XvfbSession& viewerDisplay_;
    std::unique_ptr<RecordingWindow> quadrantWindow_;
    test::WindowAtHost atHost_{hostDisplay_};
    std::unique_ptr<InputInjector> user_;
    ScreenWindow* window_ = nullptr;
    const Quadrants quadrants_;

    StreamVideoView& video() { return *window_->video(); }
    QPoint onScreen(QPointF itemPoint)
    {
        return window_->window()->mapToGlobal(video().mapToScene(itemPoint).toPoint());
    }
    // The picture's point at these fractions of it, in the item.
    QPointF pictureAt(double x, double y)
    {
        const QRectF picture = video().videoRect();
        return QPointF(picture.left() + x * picture.width(), picture.top() + y * picture.height());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::WindowRig::start());
        quadrantWindow_ = std::make_unique<RecordingWindow>(hostDisplay_.display(), QRect(QPoint(0, 0), hostScreen));
        QVERIFY(quadrantWindow_->show());
        test::paintQuadrants(hostDisplay_.display(), quadrantWindow_->id(), hostScreen, quadrants_);

        window_ = atHost_.open(waitMs);
        QVERIFY(window_);
        user_ = InputInjector::open(viewerDisplay_.displayName());
        QVERIFY(user_);
    }

    void cleanupTestCase()
    {
        window_ = nullptr;
        atHost_.close();
    }

    // The host's screen shows in the picture's place with its quadrants where they are, and the
    // bars beside it are black.
    void pictureAndBars()
    {
        QTRY_COMPARE_WITH_TIMEOUT(video().videoRect().size().toSize(), QSize(1067, 800), waitMs);
        const QRect picture = video().videoRect().toRect();
        const QRect inside = window_->window()->geometry();
        const QPoint half(picture.width() / 2, picture.height() / 2);
        const auto quadrantArea = [&](int i) {
            const QPoint corner = picture.topLeft() + QPoint((i % 2) * half.x(), (i / 2) * half.y());
            // Away from the quadrant's edges and the top bar.
            return QRect(corner + QPoint(24, 24 + (i < 2 ? 40 : 0)), QSize(half.x() - 48, half.y() - 48 - (i < 2 ? 40 : 0)));
        };
        QImage screen;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = test::screenPixels(viewerDisplay_.display(), inside);
                const ColourCounts counts = ColourCounts::of(screen, quadrantArea(3), quadrants_, 8);
                return counts.quadrant[3] > counts.total() * 9 / 10;
            },
            waitMs);
        QVERIFY2(shown, "the host's picture never showed");
        for (int i = 0; i < 4; ++i) {
            const ColourCounts counts = ColourCounts::of(screen, quadrantArea(i), quadrants_, 8);
            QVERIFY2(counts.quadrant[size_t(i)] > counts.total() * 9 / 10,
                     qPrintable(QStringLiteral("quadrant %1: %2 of %3").arg(i).arg(counts.quadrant[size_t(i)]).arg(counts.total())));
        }
        for (const QRect bar : {QRect(0, 60, picture.left() - 4, 740), QRect(picture.right() + 4, 60, 1280 - picture.right() - 4, 740)}) {
            const ColourCounts counts = ColourCounts::of(screen, bar, quadrants_, 8);
            QVERIFY2(counts.black == counts.total(), qPrintable(QStringLiteral("%1 of %2 black").arg(counts.black).arg(counts.total())));
        }
    }

    // A click at a point of the picture moves the host's pointer to the same point of its screen,
    // and the window there gets the click.
    void clickLandsOnTheHost()
    {
        QVERIFY(QTest::qWaitForWindowActive(window_->window(), waitMs));
        quadrantWindow_->clear();
        user_->moveTo(onScreen(pictureAt(0.25, 0.75)));
        user_->press(InputInjector::Button::left);
        user_->release(InputInjector::Button::left);
        const QPoint expected(hostScreen.width() / 4, hostScreen.height() * 3 / 4);
        QTRY_VERIFY_WITH_TIMEOUT((pointerOn(hostDisplay_.display()) - expected).manhattanLength() <= 4, waitMs);
        const QPoint at = pointerOn(hostDisplay_.display());
        QVERIFY2(std::abs(at.x() - expected.x()) <= 2 && std::abs(at.y() - expected.y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        QVERIFY(quadrantWindow_->waitFor([](const RecordingWindow::Events& events) {
            return RecordingWindow::count(events, RecordingWindow::Event::Kind::buttonPress, 1) == 1
                && RecordingWindow::count(events, RecordingWindow::Event::Kind::buttonRelease, 1) == 1;
        }, waitMs));
        for (const RecordingWindow::Event& event : quadrantWindow_->events()) {
            if (event.kind == RecordingWindow::Event::Kind::buttonPress)
                QVERIFY((event.position - expected).manhattanLength() <= 4);
        }
    }

    // One notch of the wheel is one click of the host's wheel.
    void notchIsOneClick()
    {
        user_->moveTo(onScreen(pictureAt(0.5, 0.5)));
        QTest::qWait(200);
        quadrantWindow_->clear();
        QVERIFY(user_->scroll(0, 1));
        QVERIFY(quadrantWindow_->waitFor([](const RecordingWindow::Events& events) {
            return RecordingWindow::count(events, RecordingWindow::Event::Kind::buttonRelease, 4) >= 1;
        }, waitMs));
        // Anything more would have come by now.
        QTest::qWait(500);
        const RecordingWindow::Events& events = quadrantWindow_->events();
        QCOMPARE(RecordingWindow::count(events, RecordingWindow::Event::Kind::buttonPress, 4), 1);
        QCOMPARE(RecordingWindow::count(events, RecordingWindow::Event::Kind::buttonPress, 5), 0);
    }
};

int main(int argc, char** argv)
{
    return test::runAtHost<RemoteWindowTest>(argc, argv, hostScreen, false);
}

#include "remote_window_test.moc"
