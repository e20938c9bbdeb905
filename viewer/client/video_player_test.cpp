#include "viewer/client/video_player.h"

#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/psnr.h"
#include "platform/codec/video_encoder.h"
#include "viewer/client/testing/picture_recorder.h"
#include "viewer/client/testing/video_payloads.h"
#include "viewer/client/video_display_layer.h"

#include <QTest>

using namespace ryn;
using testing::EncodedStream;
using testing::PictureRecorder;

namespace {

struct Sent {
    EncodedFrame frame;
    PictureRecorder::Sent shown;
};

// Pictures first..last of the stream, encoded before anything is sent.
QList<Sent> encode(EncodedStream& stream, int first, int last, const QList<int>& keyFrames = {})
{
    QList<Sent> out;
    for (const EncodedFrame& frame : stream.encode(first, last, keyFrames)) {
        const int number = first + int(out.size());
        out.append({frame, {number, stream.picture(number)}});
    }
    return out;
}

} // namespace

class VideoPlayerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<PictureRecorder> recorder;
    std::shared_ptr<VideoDisplayLayer> layer;
    std::unique_ptr<VideoPlayer> player;
    // Frames the player took as samples, as it reported them.
    QList<VideoReceiver::Arrival> arrivals;
    std::optional<testing::LiveStamps> stamps;

    // As a host sends them, a frame time apart and stamped as they leave: the key frame's
    // parameters, then the frame.
    void send(const QList<Sent>& frames, bool withParameters = true)
    {
        for (const Sent& sent : frames) {
            queue->sync([&] {
                if (withParameters && !sent.frame.parameterSets.isEmpty())
                    player->parameters(testing::parametersPayload(sent.frame));
                if (const auto arrival = player->frame(stamps->framePayload(sent.frame)))
                    arrivals.append(*arrival);
            });
            QTest::qWait(int(EncodedStream::frameMicroseconds / 1000));
        }
    }

    // The frames were shown in order, each close to its source; all of them unless the playback
    // passed over some.
    bool played(const QList<Sent>& frames)
    {
        if (!recorder->waitForNumber(frames.last().shown.number))
            return false;
        layer->completeSamples();
        QList<PictureRecorder::Sent> shown;
        for (const Sent& sent : frames)
            shown.append(sent.shown);
        return recorder->showsInOrder(shown, player->playback().schedule().soLanBoHangDoiPhat > 0);
    }

private slots:
    void init()
    {
        queue = std::make_unique<SerialQueue>(QStringLiteral("ryndo.stream.client"));
        recorder = std::make_unique<PictureRecorder>();
        layer = std::make_shared<VideoDisplayLayer>(recorder->handler(), VideoDisplayLayer::Setup{2});
        player = std::make_unique<VideoPlayer>(*queue, nullptr);
        arrivals.clear();
        player->setDisplayLayer(layer);
        stamps.emplace();
    }

    void cleanup()
    {
        player.reset();
        queue.reset();
        layer.reset();
        recorder.reset();
    }

    void playsTheStream_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::newRow("h264") << VideoCodec::h264;
        QTest::newRow("hevc") << VideoCodec::hevc;
    }

    // Frames of the project's own encoder come out decoded, in order, close to their source.
    void playsTheStream()
    {
        QFETCH(quint32, codec);
        EncodedStream stream(codec, 640, 360);
        const QList<Sent> frames = encode(stream, 0, 9);
        QCOMPARE(frames.size(), 10);
        send(frames);
        QVERIFY(played(frames));
        queue->sync([&] { QCOMPARE(player->reception().ptsMoiNhat(), stamps->last()); });
        QCOMPARE(arrivals.size(), 10);
        QCOMPARE(arrivals.last().pts, stamps->last());
    }

    // A narrower picture, then another codec, mid-stream: each comes with its parameters and
    // a key frame, and the picture goes on.
    void formatChangesKeepPlaying()
    {
        // A rate that carries these pictures at full quality: each moves the whole of its grain.
        CompressionProperties local;
        local.rate = EncoderRate::of(40000000);
        EncodedStream full(VideoCodec::h264, 1920, 1080, local);
        EncodedStream narrower(VideoCodec::h264, 1280, 720, local);
        EncodedStream hevc(VideoCodec::hevc, 1280, 720, local);
        const QList<Sent> frames = encode(full, 0, 2) + encode(narrower, 3, 5) + encode(hevc, 6, 8);
        QCOMPARE(frames.size(), 9);
        send(frames);
        QVERIFY(played(frames));
        const DecodedPicture last = recorder->pictures().last();
        QCOMPARE(QSize(last.width, last.height), QSize(1280, 720));
        queue->sync([&] { QCOMPARE(player->reception().formatDescription()->codec(), VideoCodec::hevc); });
    }

    // The frames after frame 5 are lost on the way, as many as the host's window keeps beside it;
    // the viewer acknowledged frame 5, and the host's repair, predicted from it, decodes cleanly,
    // as do the frames after it.
    void referenceRepairAfterLoss()
    {
        CompressionProperties properties;
        properties.enableLTR = true;
        EncodedStream stream(VideoCodec::h264, 640, 360, properties);
        const QList<Sent> before = encode(stream, 0, 5);
        const int repairNumber = 6 + VideoEncoder::repairWindow - 1;
        QCOMPARE(encode(stream, 6, repairNumber - 1).size(), repairNumber - 6);
        FrameOptions repair;
        repair.forceLTRRefresh = true;
        repair.acknowledgedLTRTokens = {5};
        const auto repairFrame = stream.encode(repairNumber, repair);
        QVERIFY(repairFrame && !repairFrame->keyFrame);
        const QList<Sent> after = QList<Sent>{{*repairFrame, {repairNumber, stream.picture(repairNumber)}}}
            + encode(stream, repairNumber + 1, repairNumber + 2);
        send(before);
        send(after);
        QVERIFY(played(before + after));
    }

    // Frames that come before any parameters are dropped, not held: the picture starts at the
    // first key frame after the parameters.
    void framesBeforeAnyFormatAreDropped()
    {
        EncodedStream stream(VideoCodec::h264, 640, 360);
        const QList<Sent> early = encode(stream, 0, 2);
        const QList<Sent> later = encode(stream, 3, 5, {3});
        send(early, false);
        layer->completeSamples();
        QCOMPARE(recorder->count(), 0);
        queue->sync([&] { QCOMPARE(player->reception().ptsMoiNhat(), quint64(0)); });
        QVERIFY(arrivals.isEmpty());
        send(later);
        QVERIFY(played(later));
    }

    // After a reset the old format is gone: frames wait for the next session's parameters.
    void resetForgetsTheFormat()
    {
        EncodedStream stream(VideoCodec::h264, 640, 360);
        const QList<Sent> first = encode(stream, 0, 1);
        const QList<Sent> second = encode(stream, 2, 3, {2});
        send(first);
        QVERIFY(played(first));
        const qsizetype shown = recorder->count();
        queue->sync([&] { player->reset(); });
        send(second, false);
        layer->completeSamples();
        QCOMPARE(recorder->count(), shown);
        send(second);
        QVERIFY(played(first + second));
    }
};

QTEST_GUILESS_MAIN(VideoPlayerTest)
#include "video_player_test.moc"
