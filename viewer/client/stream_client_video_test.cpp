#include "viewer/client/stream_client.h"

#include "base/media_time.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/psnr.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/picture_recorder.h"
#include "viewer/client/testing/test_host.h"
#include "viewer/client/testing/video_payloads.h"
#include "viewer/client/video_display_layer.h"

#include <QTest>
#include <QThread>

#include <algorithm>

using namespace ryn;
using State = StreamClient::State;
using testing::EncodedStream;

// The host's pictures through a whole client session: sealed `parameters` and `frame` messages
// from a host on loopback, opened, received, paced and decoded into the window's layer.
class StreamClientVideoTest : public QObject {
    Q_OBJECT

    test::ClientTestServices world_;
    std::unique_ptr<test::TestHost> host_;
    std::shared_ptr<StreamClient> client_;
    std::unique_ptr<testing::PictureRecorder> recorder_;
    std::shared_ptr<VideoDisplayLayer> layer_;
    std::optional<testing::LiveStamps> stamps_;

    void connectClient()
    {
        host_ = std::make_unique<test::TestHost>(test::TestHost::Options{});
        QVERIFY(host_->listen());
        client_ = StreamClient::create(world_.services(StreamClient::Times()));
        client_->setDisplayLayer(layer_);
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), QStringLiteral("123456782"),
                               QStringLiteral("424242"));
        QTRY_COMPARE(client_->state(), State::connected);
        stamps_.emplace();
    }

    // As the host sends a frame: its key frame's parameter sets first (unless left out), then the
    // frame, a frame time after the one before and stamped as it leaves.
    void send(const QList<EncodedFrame>& frames, bool withParameters = true)
    {
        for (const EncodedFrame& frame : frames) {
            if (withParameters && !frame.parameterSets.isEmpty())
                host_->sendSealed(StreamMessage::parameters, testing::parametersPayload(frame));
            host_->sendSealed(StreamMessage::frame, stamps_->framePayload(frame));
            QTest::qWait(int(EncodedStream::frameMicroseconds / 1000));
        }
    }

private slots:
    void initTestCase() { QVERIFY(world_.start()); }

    void init()
    {
        world_.renew();
        recorder_ = std::make_unique<testing::PictureRecorder>();
        layer_ = std::make_shared<VideoDisplayLayer>(recorder_->handler(), VideoDisplayLayer::Setup{2});
    }

    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
        layer_.reset();
        recorder_.reset();
    }

    void picturesPlay_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::newRow("h264") << VideoCodec::h264;
        QTest::newRow("hevc") << VideoCodec::hevc;
    }

    // Frames sent before any parameters are dropped; from the parameters and the key frame on,
    // the frames come out decoded, in order, close to their source.
    void picturesPlay()
    {
        QFETCH(quint32, codec);
        connectClient();
        EncodedStream stream(codec, 640, 360);
        const QList<EncodedFrame> early = stream.encode(0, 2, {});
        const QList<EncodedFrame> frames = stream.encode(3, 9, {3});
        QCOMPARE(frames.size(), 7);
        send(early, false);
        send(frames);
        QVERIFY(recorder_->waitForNumber(9));
        layer_->completeSamples();
        QVERIFY(recorder_->showsInOrder(testing::PictureRecorder::sent(stream, 3, 9), true));
    }

    // The time of the last picture handed to the layer is published on the main thread as each
    // one goes, and goes back to 0 when the session ends.
    void lastFrameAtFollowsThePictures()
    {
        connectClient();
        QCOMPARE(client_->lastFrameAt(), 0.0);
        QThread* main = QThread::currentThread();
        QList<QThread*> notifiedOn;
        connect(client_.get(), &StreamClient::lastFrameAtChanged, this,
                [&] { notifiedOn << QThread::currentThread(); }, Qt::DirectConnection);
        EncodedStream stream(VideoCodec::h264, 320, 240);
        send(stream.encode(0, 2, {}));
        QVERIFY(recorder_->waitFor(3));
        QTRY_VERIFY(notifiedOn.size() >= 3);
        QVERIFY(std::all_of(notifiedOn.cbegin(), notifiedOn.cend(), [main](QThread* thread) { return thread == main; }));
        const double last = client_->lastFrameAt();
        QVERIFY(last > 0 && last <= mediaTime());
        client_->disconnect();
        QCOMPARE(client_->lastFrameAt(), 0.0);
    }

    // A session that ends forgets the stream's format; the next one waits for its own.
    void disconnectForgetsTheFormat()
    {
        connectClient();
        EncodedStream stream(VideoCodec::h264, 320, 240);
        send(stream.encode(0, 1, {}));
        QVERIFY(recorder_->waitFor(2));
        client_->disconnect();
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), QStringLiteral("123456782"),
                               QStringLiteral("424242"));
        QTRY_COMPARE(client_->state(), State::connected);
        QTRY_COMPARE(host_->viewers().size(), 2);
        send(stream.encode(2, 3, {2}), false);
        layer_->completeSamples();
        QCOMPARE(recorder_->count(), 2);
        send(stream.encode(4, 5, {4}));
        QVERIFY(recorder_->waitFor(4));
        QCOMPARE(recorder_->numbers(), (QList<int>{0, 1, 4, 5}));
    }
};

QTEST_GUILESS_MAIN(StreamClientVideoTest)
#include "stream_client_video_test.moc"
