#include "platform/x11/x_screen_grabber.h"

#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>

using namespace ryn;

namespace {

const QSize screenSize(320, 240);

} // namespace

class XScreenGrabberTest : public QObject {
    Q_OBJECT

    XvfbSession session;
    std::unique_ptr<TestWindow> canvas;

    void paintAll(quint32 colour)
    {
        Display* raw = session.display().raw();
        XSetWindowBackground(raw, canvas->id(), colour);
        XClearWindow(raw, canvas->id());
        XSync(raw, False);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(session.start(screenSize));
        canvas = std::make_unique<TestWindow>(session.display(), TestWindow::spec(QRect(QPoint(0, 0), screenSize)));
        QVERIFY(canvas->show());
    }

    // Rows a grab tells are in hold what the grab returns, the pointer drawn in, so that work on
    // them may start at once; they come in bands, from the top.
    void toldRowsAreFinal()
    {
        QString error;
        auto grabber = XScreenGrabber::open({0, QRect(QPoint(0, 0), screenSize), 0}, &error);
        QVERIFY2(grabber, qPrintable(error));
        paintAll(0x204060);
        XTestFakeMotionEvent(session.display().raw(), -1, 150, 130, CurrentTime);
        XSync(session.display().raw(), False);
        QCOMPARE(grabber->grab(true).outcome, XScreenGrabber::Outcome::picture);

        paintAll(0xc0a080);
        struct Told {
            int bottom;
            QByteArray rows;
        };
        QList<Told> told;
        const auto grab = grabber->grab(true, [&](const XScreenGrabber::Grab& soFar, int bottom) {
            QVERIFY(soFar.changed.contains(QRect(QPoint(0, 0), screenSize)));
            told.append({bottom, QByteArray(reinterpret_cast<const char*>(soFar.pixels), bottom * soFar.stride)});
        });
        QCOMPARE(grab.outcome, XScreenGrabber::Outcome::picture);
        QVERIFY(told.size() > 2);
        QCOMPARE(told.last().bottom, screenSize.height());
        for (int i = 0; i < told.size(); ++i) {
            QVERIFY(i == 0 || told[i].bottom >= told[i - 1].bottom);
            QVERIFY2(std::memcmp(told[i].rows.constData(), grab.pixels, size_t(told[i].rows.size())) == 0,
                     qPrintable(QStringLiteral("rows above %1").arg(told[i].bottom)));
        }
        // The pointer is in the picture, where the screen itself shows one colour only.
        const auto pixel = [&](int x, int y) { return reinterpret_cast<const quint32*>(grab.pixels + y * grab.stride)[x]; };
        bool pointerShown = false;
        for (int y = 110; y < 150; ++y)
            for (int x = 130; x < 170; ++x)
                pointerShown = pointerShown || (pixel(x, y) & 0xffffff) != 0xc0a080;
        QVERIFY(pointerShown);
    }

    // Each changed area comes on its own up to a bound; past it, as the one area around them all.
    void manyChangedAreasComeAsOne_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few") << 5;
        QTest::newRow("a great many") << XScreenGrabber::maxAreas + 1;
    }

    void manyChangedAreasComeAsOne()
    {
        QFETCH(int, count);
        QString error;
        auto grabber = XScreenGrabber::open({0, QRect(QPoint(0, 0), screenSize), 0}, &error);
        QVERIFY2(grabber, qPrintable(error));
        QCOMPARE(grabber->grab(false).outcome, XScreenGrabber::Outcome::picture);
        Display* raw = session.display().raw();
        GC gc = XCreateGC(raw, canvas->id(), 0, nullptr);
        QRect around;
        for (int i = 0; i < count; ++i) {
            // Points apart from each other, so that none adds to another's damage.
            const QPoint point(3 + (i % 40) * 7, 3 + (i / 40) * 7);
            XSetForeground(raw, gc, quint32(0x010203 * (i + 1)));
            XDrawPoint(raw, canvas->id(), gc, point.x(), point.y());
            around = around.united(QRect(point, QSize(1, 1)));
        }
        XFreeGC(raw, gc);
        XSync(raw, False);
        const auto grab = grabber->grab(false);
        QCOMPARE(grab.outcome, XScreenGrabber::Outcome::picture);
        if (count > XScreenGrabber::maxAreas)
            QCOMPARE(grab.changed, QList<QRect>{around});
        else
            QCOMPARE(grab.changed.size(), count);
    }
};

QTEST_GUILESS_MAIN(XScreenGrabberTest)
#include "x_screen_grabber_test.moc"
