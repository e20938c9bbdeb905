/*
 * Runs ScrollingPage on a 640×400 virtual X server. It checks that numbers stamped by `step` read
 * back through `numberIn` from a root-window capture at full and reduced size. It also checks that
 * one step shifts the page content up by exactly the step height.
 */
#include "platform/x11/scrolling_page.h"
#include "platform/x11/xvfb_session.h"

#include <QImage>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace ryn;

namespace {

// What the X server shows of the root window, scaled to `size` (a copy: the X image goes).
QImage screenAt(XDisplay& display, QSize screen, QSize size)
{
    Display* x = display.raw();
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, unsigned(screen.width()), unsigned(screen.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    // The Format_RGB32 image is copied off `image->data` before XDestroyImage frees that buffer.
    const QImage copy = QImage(reinterpret_cast<const uchar*>(image->data), screen.width(), screen.height(),
                               image->bytes_per_line, QImage::Format_RGB32)
                            .copy()
                            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    XDestroyImage(image);
    return copy;
}

} // namespace

class ScrollingPageTest : public QObject {
    Q_OBJECT

    XvfbSession session_;

private slots:
    void initTestCase() { QVERIFY(session_.start(QSize(640, 400))); }

    // The number drawn along the top reads back at the page's size and scaled down; the lines
    // move up with each step.
    void numberReadsBackAtAnyScale_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("whole size") << QSize(640, 400);
        // At this size the band is 266 / 20 = 13 rows and each cell is about 26 pixels wide, so
        // scaling is exercised.
        QTest::newRow("two thirds") << QSize(426, 266);
    }

    void numberReadsBackAtAnyScale()
    {
        QFETCH(QSize, size);
        ScrollingPage page(session_.display(), QRect(0, 0, 640, 400));
        QVERIFY(page.isShown());
        // 0 and 0xffff make all-black and all-white bands; 0xa5c3 mixes both in an uneven pattern.
        for (int number : {0, 1, 0xa5c3, 0xffff}) {
            page.step(number);
            const QImage picture = screenAt(session_.display(), QSize(640, 400), size);
            const auto read = ScrollingPage::numberIn(
                size, [&](int x, int y) { return qGray(picture.pixel(x, y)); });
            QCOMPARE(read, std::optional(number));
        }
    }

    void pageScrolls()
    {
        ScrollingPage page(session_.display(), QRect(0, 0, 640, 400), 8);
        const QImage before = screenAt(session_.display(), QSize(640, 400), QSize(640, 400));
        page.step(1);
        const QImage after = screenAt(session_.display(), QSize(640, 400), QSize(640, 400));
        // The region starts at row 40, below the 20-row number band, and ends at row 340, so
        // shifting it by 8 stays inside the page.
        const QRect below(0, 40, 640, 300);
        // First this confirms the step changed the picture, so the shift check cannot pass on an
        // unchanged screen.
        QVERIFY(before.copy(below) != after.copy(below));
        // After the step, each row y shows what row y + 8 showed before.
        QCOMPARE(before.copy(below.translated(0, 8)), after.copy(below));
    }
};

QTEST_GUILESS_MAIN(ScrollingPageTest)
#include "scrolling_page_test.moc"
