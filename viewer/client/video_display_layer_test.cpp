/*
 * Tests the display layer with real encoded streams and a picture recorder. The cases cover
 * picture order and quality, measured by PSNR; the decode thread; decoder rebuilds on format
 * changes; the failed state and leaving it; a flush dropping queued samples; and destruction with
 * work still pending. Most cases give the layer a single decoder thread. completeSamples is used
 * to reach a quiet point before checking status or counts.
 */
#include "viewer/client/video_display_layer.h"

#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/psnr.h"
#include "viewer/client/testing/encoded_samples.h"
#include "viewer/client/testing/picture_recorder.h"

#include <QSemaphore>
#include <QTest>

using namespace ryn;
using testing::EncodedStream;
using testing::PictureRecorder;

namespace {

// Asks for `first` as the only key frame, so each later sample depends on the ones before it.
QList<VideoSample> samples(EncodedStream& stream, int first, int last)
{
    return testing::encodeSamples(stream, first, last, {first});
}

} // namespace

class VideoDisplayLayerTest : public QObject {
    Q_OBJECT

private slots:
    // Pictures come out in order, the right ones, on the layer's own thread.
    void decodesInOrder()
    {
        EncodedStream stream(VideoCodec::h264, 320, 240);
        PictureRecorder recorder;
        VideoDisplayLayer layer(recorder.handler(), {1});
        // Nothing has been decoded yet, so neither rendering nor failed.
        QCOMPARE(layer.status(), VideoDisplayLayer::Status::unknown);
        for (const VideoSample& sample : samples(stream, 0, 9))
            layer.enqueue(sample);
        QVERIFY(recorder.waitFor(10));
        QCOMPARE(recorder.numbers(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        for (int i = 0; i < 10; ++i)
            QVERIFY(testing::psnr(recorder.pictures()[i], stream.picture(i)) > 30);
        // The handler runs on the layer's queue, never on the test's thread.
        QVERIFY(recorder.lastThread() != QThread::currentThread());
        QCOMPARE(layer.status(), VideoDisplayLayer::Status::rendering);
    }

    // A new size and then a new codec mid-stream rebuild the decoder.
    void formatChangesKeepPlaying()
    {
        EncodedStream wide(VideoCodec::h264, 320, 240);
        EncodedStream narrow(VideoCodec::h264, 192, 128);
        EncodedStream hevc(VideoCodec::hevc, 192, 128);
        PictureRecorder recorder;
        VideoDisplayLayer layer(recorder.handler(), {1});
        // Each slice starts at its own key frame, because samples() makes `first` one; the format
        // changes at pictures 3 and 6.
        for (const VideoSample& sample : samples(wide, 0, 2) + samples(narrow, 3, 5) + samples(hevc, 6, 8))
            layer.enqueue(sample);
        QVERIFY(recorder.waitFor(9));
        QCOMPARE(recorder.numbers(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        const QList<DecodedPicture> pictures = recorder.pictures();
        // Widths on either side of the size change show that the decoder was rebuilt.
        QCOMPARE(pictures[2].width, 320);
        QCOMPARE(pictures[3].width, 192);
        QVERIFY(testing::psnr(pictures[4], narrow.picture(4)) > 30);
        QVERIFY(testing::psnr(pictures[8], hevc.picture(8)) > 30);
    }

    // A sample that fails puts the layer in the failed state, which drops samples until a
    // flush; after the flush the next key frame plays.
    void failureHoldsUntilFlush()
    {
        EncodedStream stream(VideoCodec::h264, 320, 240);
        const QList<VideoSample> good = samples(stream, 0, 3);
        PictureRecorder recorder;
        VideoDisplayLayer layer(recorder.handler(), {1});
        layer.enqueue(good[0]);
        VideoSample damaged = good[1];
        // 500 bytes of 'x' do not decode, so the decode reports a failure and the layer turns
        // failed.
        damaged.accessUnit = QByteArray(500, 'x');
        layer.enqueue(damaged);
        // Dropped without decoding: isCurrent rejects every sample while the status is failed.
        layer.enqueue(good[1]);
        layer.completeSamples();
        QCOMPARE(layer.status(), VideoDisplayLayer::Status::failed);
        QCOMPARE(recorder.numbers(), QList<int>{0});

        layer.flush();
        QCOMPARE(layer.status(), VideoDisplayLayer::Status::unknown);
        layer.enqueue(good[2]); // no references after the flush: nothing to show
        // samples(stream, 4, 5) makes picture 4 a key frame, so 4 and 5 decode with no earlier
        // references.
        for (const VideoSample& sample : samples(stream, 4, 5))
            layer.enqueue(sample);
        layer.completeSamples();
        QCOMPARE(recorder.numbers(), (QList<int>{0, 4, 5}));
        QCOMPARE(layer.status(), VideoDisplayLayer::Status::rendering);
    }

    // Samples waiting behind the one being decoded are dropped by a flush.
    void flushDropsWaitingSamples()
    {
        EncodedStream stream(VideoCodec::h264, 320, 240);
        const QList<VideoSample> all = samples(stream, 0, 4);
        QSemaphore decoding;
        QSemaphore release;
        PictureRecorder recorder;
        auto record = recorder.handler();
        VideoDisplayLayer layer(
            [&](const DecodedPicture& picture) {
                record(picture);
                // Blocking inside the handler on the first picture holds the layer's queue, so
                // samples 1 to 4 are still waiting when the flush comes.
                if (recorder.count() == 1) {
                    decoding.release();
                    release.acquire();
                }
            },
            {1});
        for (const VideoSample& sample : all)
            layer.enqueue(sample);
        QVERIFY(decoding.tryAcquire(1, 20000));
        // Raises the generation, so each waiting sample returns at the first isCurrent check.
        layer.flush();
        release.release();
        // Returns only after the stale samples and the decoder reset have run, so the count below
        // is final.
        layer.completeSamples();
        QCOMPARE(recorder.numbers(), QList<int>{0});
    }

    // The layer goes while samples wait: nothing runs after it.
    void destroyedWithSamplesWaiting()
    {
        EncodedStream stream(VideoCodec::h264, 320, 240);
        PictureRecorder recorder;
        {
            VideoDisplayLayer layer(recorder.handler());
            for (const VideoSample& sample : samples(stream, 0, 5))
                layer.enqueue(sample);
        }
        // How many pictures came out depends on how far decoding got before the destructor; the
        // block returning and the count staying within the six enqueued is what is checked.
        QVERIFY(recorder.count() <= 6);
    }
};

QTEST_GUILESS_MAIN(VideoDisplayLayerTest)
#include "video_display_layer_test.moc"
