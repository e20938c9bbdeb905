#include "host/capture/sample_builder.h"

#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstring>
#include <deque>

using namespace ryn;

namespace {

const QSize screenSize(320, 240);

// One step of a user's work on the screen.
struct Step {
    enum Kind { fill, movePointer, nothing } kind;
    QRect area;
    quint32 colour = 0;
};

// The planes of a picture, one after the other.
QByteArray planesOf(const Picture& picture)
{
    QByteArray out;
    for (int y = 0; y < picture.height; ++y)
        out.append(reinterpret_cast<const char*>(picture.luma + qsizetype(y) * picture.lumaStride), picture.width);
    for (int y = 0; y < picture.height / 2; ++y)
        out.append(reinterpret_cast<const char*>(picture.chroma + qsizetype(y) * picture.chromaStride), picture.width);
    return out;
}

// A sample that differs between two pictures' planes (planesOf) and lies outside every changed
// area, as "luma x,y" or "chroma x,y"; empty when there is none. A chroma sample counts as covered
// when an area reaches one of the four pixels it stands for.
QString changeOutside(const QByteArray& before, const QByteArray& after, QSize size, const QList<QRect>& areas)
{
    const auto covered = [&](QRect samples) {
        return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return area.intersects(samples); });
    };
    const qsizetype lumaBytes = qsizetype(size.width()) * size.height();
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        const bool luma = i < lumaBytes;
        const qsizetype at = luma ? i : i - lumaBytes;
        const int x = int(at % size.width());
        const int y = int(at / size.width());
        const QRect samples = luma ? QRect(x, y, 1, 1) : QRect(x & ~1, y * 2, 2, 2);
        if (!covered(samples))
            return QStringLiteral("%1 %2,%3").arg(luma ? "luma" : "chroma").arg(x).arg(y);
    }
    return {};
}

} // namespace

class SampleBuilderTest : public QObject {
    Q_OBJECT

    XvfbSession session;
    std::unique_ptr<TestWindow> canvas;

    XDisplay& x() { return session.display(); }

    void apply(const Step& step)
    {
        Display* raw = x().raw();
        if (step.kind == Step::fill) {
            GC gc = XCreateGC(raw, canvas->id(), 0, nullptr);
            XSetForeground(raw, gc, step.colour);
            XFillRectangle(raw, canvas->id(), gc, step.area.x(), step.area.y(), unsigned(step.area.width()),
                           unsigned(step.area.height()));
            XFreeGC(raw, gc);
        } else if (step.kind == Step::movePointer) {
            XTestFakeMotionEvent(raw, -1, step.area.x(), step.area.y(), CurrentTime);
        }
        XSync(raw, False);
    }

    // The whole screen as a capture that starts now sees it, converted at once.
    QByteArray wholeScreen(QSize output)
    {
        QString error;
        const auto grabber = XScreenGrabber::open({0, QRect(QPoint(0, 0), screenSize), 0}, &error);
        if (!grabber)
            return {};
        SampleBuilder fresh;
        const auto sample = fresh.build(grabber->grab(true), output, 0);
        return sample ? planesOf(sample->picture) : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(session.start(screenSize));
        canvas = std::make_unique<TestWindow>(x(), TestWindow::spec(QRect(QPoint(0, 0), screenSize)));
        XSetWindowBackground(x().raw(), canvas->id(), 0x808080);
        QVERIFY(canvas->show());
        XClearWindow(x().raw(), canvas->id());
        XSync(x().raw(), False);
    }

    void followsSmallChanges_data()
    {
        QTest::addColumn<QSize>("output");
        QTest::addColumn<int>("heldBack");
        QTest::addColumn<bool>("greyed");
        QTest::addColumn<bool>("together");
        QTest::newRow("each picture let go at once") << screenSize << 0 << false << false;
        QTest::newRow("two pictures still in the compressor") << screenSize << 2 << false << false;
        QTest::newRow("pictures made grey in place") << screenSize << 1 << true << false;
        QTest::newRow("scaled") << QSize(160, 120) << 1 << false << false;
        QTest::newRow("grabbed and converted together") << screenSize << 1 << false << true;
        QTest::newRow("grabbed and converted together, scaled") << QSize(160, 120) << 1 << false << true;
    }

    // After every small change, with the pointer drawn in, the picture built from the changes
    // alone equals the one a capture starting afresh would build, and every sample that differs
    // from the picture before lies in the areas the sample names for that; also where the grab
    // and the conversion overlap.
    void followsSmallChanges()
    {
        QFETCH(QSize, output);
        QFETCH(int, heldBack);
        QFETCH(bool, greyed);
        QFETCH(bool, together);
        apply({Step::fill, QRect(QPoint(0, 0), screenSize), 0x808080});
        apply({Step::movePointer, QRect(100, 100, 0, 0)});
        QString error;
        auto grabber = XScreenGrabber::open({0, QRect(QPoint(0, 0), screenSize), 0}, &error);
        QVERIFY2(grabber, qPrintable(error));
        SampleBuilder builder;
        std::deque<ScreenSample> inCompressor;
        const QList<Step> steps{
            {Step::nothing, {}},
            {Step::fill, QRect(21, 17, 16, 16), 0xd02020},
            {Step::fill, QRect(301, 223, 19, 17), 0x2040d0},
            {Step::movePointer, QRect(200, 150, 0, 0)},
            {Step::nothing, {}},
            // Over the pointer, which stays where it is.
            {Step::fill, QRect(195, 145, 9, 9), 0xe0d020},
            {Step::fill, QRect(0, 0, 7, 239), 0x30c040},
            {Step::movePointer, QRect(3, 2, 0, 0)},
            {Step::fill, QRect(40, 60, 200, 3), 0x102030},
            {Step::movePointer, QRect(200, 150, 0, 0)},
            {Step::fill, QRect(QPoint(0, 0), screenSize), 0x506070},
            {Step::fill, QRect(64, 0, 3, 240), 0x706050},
        };
        QByteArray before;
        for (int i = 0; i < steps.size(); ++i) {
            apply(steps[i]);
            auto sample = together ? builder.capture(*grabber, true, output, i, true).sample
                                   : builder.build(grabber->grab(true), output, i);
            QVERIFY(sample);
            const QByteArray planes = planesOf(sample->picture);
            QVERIFY2(planes == wholeScreen(output), qPrintable(QStringLiteral("step %1").arg(i)));
            QVERIFY(sample->changedSamples);
            if (!before.isEmpty()) {
                const QString outside = changeOutside(before, planes, output, *sample->changedSamples);
                QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(i).arg(outside)));
            }
            before = planes;
            if (greyed) {
                std::memset(sample->writableChroma, 0x80,
                            size_t(sample->picture.chromaStride) * size_t(output.height() / 2));
                *sample->generation = 0;
            }
            inCompressor.push_back(std::move(*sample));
            while (int(inCompressor.size()) > heldBack)
                inCompressor.pop_front();
        }
    }
};

QTEST_GUILESS_MAIN(SampleBuilderTest)
#include "sample_builder_test.moc"
