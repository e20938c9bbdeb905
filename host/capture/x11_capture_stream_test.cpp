#include "host/capture/x11_capture_stream.h"

#include "base/media_time.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QMutex>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>

using namespace ryn;

namespace {

constexpr int waitMs = 20000;
const QSize screenSize(320, 240);

// Notes the capture time of every picture the stream delivers, and runs `onPicture` with it.
class RecordingSink : public CaptureSink {
public:
    void encodeFrame(ScreenSample& sample) override
    {
        {
            QMutexLocker lock(&mutex_);
            times_.append(sample.picture.pts);
        }
        if (onPicture)
            onPicture();
    }
    void appendSound(const AudioSampleBuffer&) override {}
    void streamDidStop(const QString&) override {}

    QList<qint64> times() const
    {
        QMutexLocker lock(&mutex_);
        return times_;
    }
    qsizetype count() const { return times().size(); }

    std::function<void()> onPicture;

private:
    mutable QMutex mutex_;
    QList<qint64> times_;
};

} // namespace

class X11CaptureStreamTest : public QObject {
    Q_OBJECT

    XvfbSession session;
    std::unique_ptr<TestWindow> canvas;
    quint32 colour = 0;

    XDisplay& x() { return session.display(); }

    std::shared_ptr<X11CaptureStream> start(RecordingSink& sink, int fps)
    {
        CaptureStreamConfiguration configuration;
        configuration.width = screenSize.width();
        configuration.height = screenSize.height();
        configuration.fps = fps;
        QString error;
        auto stream = X11CaptureStream::start(sink, {0, QRect(QPoint(0, 0), screenSize), 0}, configuration, &error);
        if (!stream)
            qWarning("%s", qPrintable(error));
        return stream;
    }

    // Paints a small part of the canvas a new colour; returns when it was painted.
    qint64 change()
    {
        colour = (colour + 0x203040) & 0xffffff;
        GC gc = XCreateGC(x().raw(), canvas->id(), 0, nullptr);
        XSetForeground(x().raw(), gc, colour);
        const qint64 at = mediaTimeMicroseconds();
        XFillRectangle(x().raw(), canvas->id(), gc, 10, 10, 20, 20);
        XFreeGC(x().raw(), gc);
        XSync(x().raw(), False);
        return at;
    }

    // Waits until `count` pictures have come, then that long again to see whether more follow.
    static bool settle(RecordingSink& sink, qsizetype count, int quietMs)
    {
        if (!QTest::qWaitFor([&] { return sink.count() >= count; }, waitMs))
            return false;
        QTest::qWait(quietMs);
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(session.start(screenSize));
        canvas = std::make_unique<TestWindow>(x(), TestWindow::spec(QRect(QPoint(0, 0), screenSize)));
        QVERIFY(canvas->show());
        XSetWindowBackground(x().raw(), canvas->id(), 0x808080);
        XClearWindow(x().raw(), canvas->id());
        XSync(x().raw(), False);
    }

    // With one picture a second, a tick would keep a change waiting up to a second; on a still
    // screen nothing is captured at all, and each change is taken as soon as it comes.
    void aChangeOnAStillScreenIsTakenAtOnce()
    {
        RecordingSink sink;
        const auto stream = start(sink, 1);
        QVERIFY(stream);
        QVERIFY(settle(sink, 1, 1500));
        QCOMPARE(sink.count(), qsizetype(1));
        for (int round = 1; round <= 3; ++round) {
            const qint64 changed = change();
            QVERIFY(settle(sink, round + 1, 1300));
            QCOMPARE(sink.count(), qsizetype(round + 1));
            const qint64 delay = sink.times().last() - changed;
            QVERIFY2(delay >= 0 && delay < 500000, qPrintable(QStringLiteral("taken %1 ms after").arg(delay / 1000)));
        }
    }

    // Changes faster than the frame rate come as at most fps pictures a second (one more for the
    // burst's start, which comes after a pause), none sooner than three quarters of an interval
    // after the one before, and the last change is taken when its interval ends.
    void aBurstOfChangesComesAtTheFrameRate()
    {
        constexpr int fps = 5;
        RecordingSink sink;
        const auto stream = start(sink, fps);
        QVERIFY(stream);
        QVERIFY(settle(sink, 1, 300));
        const qsizetype before = sink.count();
        const qint64 burstStart = mediaTimeMicroseconds();
        qint64 lastChange = 0;
        while (mediaTimeMicroseconds() - burstStart < 2000000) {
            lastChange = change();
            QTest::qWait(20);
        }
        QVERIFY(QTest::qWaitFor([&] { return sink.times().last() >= lastChange; }, waitMs));
        const QList<qint64> times = sink.times();
        for (qsizetype i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 1000000 * 3 / 4 / fps - 2000,
                     qPrintable(QStringLiteral("%1 ms apart").arg((times[i] - times[i - 1]) / 1000)));
        const qsizetype inBurst = std::count_if(times.begin() + before, times.end(), [&](qint64 t) {
            return t >= burstStart && t <= lastChange;
        });
        QVERIFY2(inBurst >= 2 && inBurst <= 2 * fps + 2, qPrintable(QString::number(inBurst)));
    }

    // A picture asked for at once from every picture (a key frame due while the compressor has no
    // room) still comes at most at the frame rate, however still the screen: the capture does not
    // spin.
    void picturesAskedAgainComeAtTheFrameRate()
    {
        constexpr int fps = 10;
        RecordingSink sink;
        std::shared_ptr<X11CaptureStream> stream = start(sink, fps);
        QVERIFY(stream);
        QVERIFY(settle(sink, 1, 300));
        X11CaptureStream* asking = stream.get();
        sink.onPicture = [asking] { asking->requestPicture(0); };
        const qsizetype before = sink.count();
        stream->requestPicture(0);
        QTest::qWait(1000);
        stream->stopCapture();
        const qsizetype asked = sink.count() - before;
        QVERIFY2(asked >= fps / 2 && asked <= fps + 2, qPrintable(QString::number(asked)));
    }

    // A change drawn at the frame rate is taken a settle after each drawing; when one drawing is
    // held up, the pictures after it catch up with the drawings again instead of staying behind.
    void aSteadyChangeIsFollowedAfterAHoldUp()
    {
        constexpr int fps = 10;
        constexpr qint64 period = 1000000 / fps;
        constexpr qint64 holdUp = 70000;
        RecordingSink sink;
        const auto stream = start(sink, fps);
        QVERIFY(stream);
        QVERIFY(settle(sink, 1, 300));
        QList<qint64> changes;
        const qint64 begin = mediaTimeMicroseconds();
        for (int i = 0; i < 20; ++i) {
            const qint64 due = begin + i * period + (i == 6 ? holdUp : 0);
            QTest::qWait(int(std::max<qint64>(due - mediaTimeMicroseconds(), 0) / 1000));
            changes.append(change());
        }
        QVERIFY(QTest::qWaitFor([&] { return sink.times().last() >= changes.last(); }, waitMs));
        const QList<qint64> times = sink.times();
        QList<qint64> delays;
        for (qsizetype i = 12; i < changes.size(); ++i) {
            const auto taken = std::find_if(times.begin(), times.end(), [&](qint64 t) { return t >= changes[i]; });
            delays.append(*taken - changes[i]);
        }
        std::sort(delays.begin(), delays.end());
        const qint64 median = delays[delays.size() / 2];
        QVERIFY2(median < holdUp / 2, qPrintable(QStringLiteral("taken %1 ms after the drawing").arg(median / 1000)));
    }

    // The pointer is drawn into the pictures, so its moves are changes too.
    void aPointerMoveIsAChange()
    {
        RecordingSink sink;
        const auto stream = start(sink, 1);
        QVERIFY(stream);
        QVERIFY(settle(sink, 1, 1500));
        const qsizetype before = sink.count();
        const qint64 moved = mediaTimeMicroseconds();
        XTestFakeMotionEvent(x().raw(), -1, 100 + int(before), 120, CurrentTime);
        XSync(x().raw(), False);
        QVERIFY(QTest::qWaitFor([&] { return sink.count() > before; }, waitMs));
        QVERIFY(sink.times().at(before) - moved < 500000);
    }
};

QTEST_GUILESS_MAIN(X11CaptureStreamTest)
#include "x11_capture_stream_test.moc"
