/*
 * Tests the playback against a real receive queue, display layer and recorder, all rebuilt for
 * each test in init and torn down in cleanup. schedule() calls schedulePlayback on the queue and
 * waits, as the client does, with source times a frame apart unless one is given. The cases cover
 * pacing and the thread onShown runs on, and a backward play time that passes over waiting frames
 * while still decoding them. Others cover refresh from either thread, playing with no layer,
 * flushing a failed layer, and destroying the playback while frames wait.
 */
#include "viewer/client/video_playback.h"

#include "base/testing/temporary_stream_log.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/psnr.h"
#include "viewer/client/testing/encoded_samples.h"
#include "viewer/client/testing/picture_recorder.h"
#include "viewer/client/video_display_layer.h"

#include <QTest>

using namespace ryn;
using testing::EncodedStream;
using testing::PictureRecorder;

namespace {

// Source time in seconds: the frame's index times the frame length in microseconds, divided by
// 1e6.
double sourceOf(int index) { return double(index * EncodedStream::frameMicroseconds) / 1e6; }

} // namespace

class VideoPlaybackTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log;
    // Eight samples encoded once for all tests, with frame 5 among the key frames so it can start
    // a picture on its own.
    QList<VideoSample> stream;
    std::unique_ptr<SerialQueue> queue;
    // Deleted in cleanup only after the layer whose handler writes into it.
    PictureRecorder* recorder = nullptr;
    std::shared_ptr<VideoDisplayLayer> layer;
    std::unique_ptr<VideoPlayback> playback;
    int shown = 0;
    bool shownOnMain = true;

    void schedule(int index, BoDemJitter::CheDo mode = BoDemJitter::CheDo::nhay, double jitterMs = 0, double source = -1)
    {
        const VideoSample sample = stream[index];
        const double at = source >= 0 ? source : sourceOf(index);
        // Waited for, so the schedule's state can be read as soon as this returns.
        queue->sync([&] { playback->schedulePlayback(at, sample, mode, jitterMs); });
    }

private slots:
    void initTestCase()
    {
        // Started so tests can search what the playback logs.
        QVERIFY(log.start());
        EncodedStream encoded(VideoCodec::h264, 192, 128);
        stream = testing::encodeSamples(encoded, 0, 7, {5});
        QCOMPARE(stream.size(), 8);
    }

    void init()
    {
        queue = std::make_unique<SerialQueue>(QStringLiteral("ryndo.stream.client"));
        recorder = new PictureRecorder;
        layer = std::make_shared<VideoDisplayLayer>(recorder->handler(), VideoDisplayLayer::Setup{1});
        shown = 0;
        shownOnMain = true;
        // Counts calls, and records whether every one came on the application's main thread.
        playback = std::make_unique<VideoPlayback>(*queue, [this] {
            ++shown;
            shownOnMain = shownOnMain && QThread::currentThread() == qApp->thread();
        });
        playback->setDisplayLayer(layer);
    }

    void cleanup()
    {
        // The playback goes before the queue it refers to, and the layer before the recorder its
        // handler writes into.
        playback.reset();
        queue.reset();
        layer.reset();
        delete recorder;
    }

    // Frames arriving at their source pace are shown, in order, each once; `onShown` runs on
    // the main thread.
    void showsInOrder()
    {
        for (int i = 0; i < 8; ++i) {
            // The 33 ms gap between sends keeps arrivals near the source pace.
            schedule(i, BoDemJitter::CheDo::muot, 10);
            QTest::qWait(33);
        }
        QVERIFY(recorder->waitFor(8));
        QCOMPARE(recorder->numbers(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        QTRY_COMPARE(shown, 8);
        QVERIFY(shownOnMain);
        // A backward jump would have raised this count, as the next test shows.
        QCOMPARE(playback->schedule().soLanBoHangDoiPhat, 0);
    }

    // Frame 0 is held 120 ms; key frame 5 comes with a jump of the source time and plays at
    // once, earlier than frame 0 would: frame 0 is never shown, frame 5 is.
    void backwardsPlayTimeDropsTheWaitingFrames()
    {
        schedule(0, BoDemJitter::CheDo::muot, 60);
        // A new generation from the schedule makes schedulePlayback hand frame 0 to decodeOnly, so
        // it decodes but never reaches the recorder.
        schedule(5, BoDemJitter::CheDo::nhay, 60, 500.0);
        QCOMPARE(playback->schedule().soLanBoHangDoiPhat, 1);
        QVERIFY(recorder->waitFor(1));
        // Frame 0's timed item fires with id 0 and finds frame 5, id 1, at the front; takeDue(0)
        // takes nothing, so shown stays 1.
        QTest::qWait(250);
        layer->completeSamples();
        QCOMPARE(shown, 1);
        QCOMPARE(recorder->numbers(), QList<int>{5});
        QVERIFY(log.contents().contains(QStringLiteral("bỏ hàng đợi phát lần 1 ")));
    }

    // Frames 1 to 3 wait when a jump of the source time passes over them. They are never shown,
    // yet frame 4, predicted from them, comes out whole: the frames passed over still went to the
    // decoder first.
    void framesPassedOverStillReachTheDecoder()
    {
        EncodedStream encoded(VideoCodec::h264, 640, 360);
        const QList<VideoSample> samples = testing::encodeSamples(encoded, 0, 4);
        QCOMPARE(samples.size(), 5);
        const auto at = [&](int index, BoDemJitter::CheDo mode, double source) {
            queue->sync([&] { playback->schedulePlayback(source, samples[index], mode, 60); });
        };
        at(0, BoDemJitter::CheDo::nhay, sourceOf(0));
        for (int i = 1; i <= 3; ++i)
            at(i, BoDemJitter::CheDo::muot, sourceOf(i));
        // Frame 4 starts a new generation, so frames 1 to 3 still waiting go to decodeOnly before
        // frame 4 joins the waiting list.
        at(4, BoDemJitter::CheDo::nhay, 500.0);
        QCOMPARE(playback->schedule().soLanBoHangDoiPhat, 1);
        QVERIFY(recorder->waitFor(2));
        QTest::qWait(250);
        layer->completeSamples();
        QCOMPARE(recorder->numbers(), (QList<int>{0, 4}));
        // A PSNR above 30 shows that frame 4 was decoded from whole references.
        QVERIFY(testing::psnr(recorder->pictures().at(1), encoded.picture(4)) > 30);
        // Frames 0 and 4 each once; passed-over frames never call onShown.
        QCOMPARE(shown, 2);
    }

    void refreshDropsTheWaitingFrames_data()
    {
        QTest::addColumn<bool>("fromTheQueue");
        QTest::newRow("main thread") << false;
        QTest::newRow("receive queue") << true;
    }

    void refreshDropsTheWaitingFrames()
    {
        QFETCH(bool, fromTheQueue);
        VideoSample damaged = stream[0];
        damaged.accessUnit = QByteArray(100, 'x');
        // Puts the layer into the failed state first, so that the refresh's flush is seen as the
        // status going back to unknown.
        layer->enqueue(damaged);
        layer->completeSamples();
        QCOMPARE(layer->status(), VideoDisplayLayer::Status::failed);
        schedule(0, BoDemJitter::CheDo::muot, 60);
        if (fromTheQueue)
            queue->sync([&] { playback->refresh(); });
        else
            playback->refresh();
        // The flush runs later on the receive queue, hence the polling.
        QTRY_COMPARE(layer->status(), VideoDisplayLayer::Status::unknown);
        QTest::qWait(250);
        // Frame 0's timed item finds the waiting list already cleared by the refresh.
        QCOMPARE(shown, 0);
        QVERIFY(!playback->schedule().mocPhatTruoc);
        // The stream goes on after the refresh from its next key frame.
        schedule(0);
        QVERIFY(recorder->waitFor(1));
        QCOMPARE(recorder->numbers(), QList<int>{0});
    }

    void withoutALayerFramesAreDropped()
    {
        // An empty weak pointer: display finds no layer, returns false, and posts no onShown.
        playback->setDisplayLayer({});
        for (int i = 0; i < 3; ++i)
            schedule(i);
        QTest::qWait(100);
        QCOMPARE(shown, 0);
        QCOMPARE(recorder->count(), 0);
    }

    // A layer that failed is flushed before the next sample goes in.
    void failedLayerIsFlushed()
    {
        VideoSample damaged = stream[0];
        damaged.accessUnit = QByteArray(100, 'x');
        layer->enqueue(damaged);
        layer->completeSamples();
        QCOMPARE(layer->status(), VideoDisplayLayer::Status::failed);
        // display sees the failed status and flushes before enqueueing, so frame 0 plays.
        schedule(0);
        QVERIFY(recorder->waitFor(1));
        QCOMPARE(layer->status(), VideoDisplayLayer::Status::rendering);
    }

    // Work items that fire after the playback is gone do nothing.
    void playbackGoneWhileFramesWait()
    {
        schedule(0, BoDemJitter::CheDo::muot, 60);
        // The timed item holds Shared weakly; once the playback is gone, lock() fails and the item
        // returns.
        playback.reset();
        QTest::qWait(250);
        QCOMPARE(shown, 0);
        QCOMPARE(recorder->count(), 0);
    }
};

QTEST_GUILESS_MAIN(VideoPlaybackTest)
#include "video_playback_test.moc"
