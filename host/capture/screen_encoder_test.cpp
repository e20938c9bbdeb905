#include "host/capture/screen_encoder.h"

#include "platform/codec/nal_units.h"
#include "platform/codec/testing/synthetic_pictures.h"
#include "platform/codec/testing/test_decoder.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

using namespace ryn;
using ryn::testing::TestDecoder;
using ryn::testing::syntheticPicture;

namespace {

constexpr int sourceWidth = 320;
constexpr int sourceHeight = 240;

class FakeStream : public CaptureStream {
public:
    std::optional<QString> updateConfiguration(const CaptureStreamConfiguration& configuration) override
    {
        if (failUpdates)
            return QStringLiteral("refused");
        configurations.append(configuration);
        return std::nullopt;
    }
    void stopCapture() override { stopped = true; }

    bool failUpdates = false;
    bool stopped = false;
    QList<CaptureStreamConfiguration> configurations;
};

// Stands in for the screen capture: a 320x240 display, scaled to the width cap.
class FakeCapture : public CaptureSource {
public:
    void startCapture(ScreenEncoder& encoder, std::optional<quint32> displayID, const ScreenEncoderConfig& config) override
    {
        ++starts;
        requestedDisplays.append(displayID.value_or(0));
        encoder.tearDown();
        encoder.setConfig(config);
        const QList<quint32> displays{7, 8};
        encoder.setDisplays(displays, std::max<qint64>(displays.indexOf(displayID.value_or(7)), 0));
        const double scale = std::min(double(config.width) / sourceWidth, 1.0);
        const QSize output(int(sourceWidth * scale) & ~1, int(sourceHeight * scale) & ~1);
        encoder.setSource(QSizeF(sourceWidth, sourceHeight), output, singleWindow);
        if (const auto error = encoder.makeCompressionSession(output.width(), output.height())) {
            encoder.reportStartFailure(*error);
            return;
        }
        if (duringStart)
            duringStart();
        stream = std::make_shared<FakeStream>();
        encoder.setStream(stream);
    }

    int starts = 0;
    QList<quint32> requestedDisplays;
    bool singleWindow = false;
    std::function<void()> duringStart;
    std::shared_ptr<FakeStream> stream;
};

// What the owner callbacks saw, in order, from the compressor's thread.
struct Recorder {
    struct Event {
        bool parameters;
        QByteArray data;
        qint64 pts;
        bool keyFrame;
    };

    void install(ScreenEncoder& encoder)
    {
        encoder.setOnParameters([this](const QByteArray& sets) { add({true, sets, 0, false}); });
        encoder.setOnFrame([this](const QByteArray& unit, qint64 pts, bool key) { add({false, unit, pts, key}); });
        encoder.setOnError([this](const QString& text) {
            QMutexLocker lock(&mutex);
            errors.append(text);
        });
    }
    void add(const Event& event)
    {
        QMutexLocker lock(&mutex);
        events.append(event);
    }
    QList<Event> frames()
    {
        QMutexLocker lock(&mutex);
        QList<Event> out;
        for (const Event& e : std::as_const(events))
            if (!e.parameters)
                out.append(e);
        return out;
    }
    QList<Event> all()
    {
        QMutexLocker lock(&mutex);
        return events;
    }

    QMutex mutex;
    QList<Event> events;
    QStringList errors;
};

// The NAL types of a start-code stream; empty when a unit lacks its 4-byte start code.
QList<int> startCodeTypes(const QByteArray& stream, quint32 codec)
{
    QList<int> types;
    const QByteArray code(NalUnits::startCode, 4);
    if (!stream.startsWith(code))
        return {};
    qsizetype at = 0;
    while (at < stream.size()) {
        if (stream.mid(at, 4) != code)
            return {};
        const qsizetype next = stream.indexOf(code, at + 4);
        types.append(NalUnits::type(QByteArrayView(stream).sliced(at + 4), codec));
        at = next < 0 ? stream.size() : next;
    }
    return types;
}

Picture pictureAt(int index, int width = sourceWidth, int height = sourceHeight)
{
    Picture picture = syntheticPicture(width, height, index);
    picture.pts = 1000 + 33333 * index;
    return picture;
}

ScreenEncoderConfig configFor(quint32 codec)
{
    ScreenEncoderConfig config;
    config.codec = codec;
    config.bitrate = 1000000;
    return config;
}

} // namespace

class ScreenEncoderTest : public QObject {
    Q_OBJECT

    FakeCapture capture;
    Recorder recorder;
    std::unique_ptr<ScreenEncoder> encoder;
    QList<std::pair<quint32, bool>> attempts;
    QList<quint32> failingCodecs;

    void start(const ScreenEncoderConfig& config, std::optional<quint32> display = std::nullopt)
    {
        encoder->rebuildCapture(display, config, QStringLiteral("test")).waitForFinished();
    }

private slots:
    void init()
    {
        capture = FakeCapture();
        recorder.events.clear();
        recorder.errors.clear();
        attempts.clear();
        failingCodecs.clear();
        encoder = std::make_unique<ScreenEncoder>(
            &capture, [this](const CompressionSetup& setup, const CompressionProperties& properties, CodecStatus* status) {
                attempts.append({setup.codec, setup.lowLatency});
                if (failingCodecs.contains(setup.codec)) {
                    *status = CodecStatus::openFailed;
                    return std::shared_ptr<CompressionSession>();
                }
                return CompressionSession::open(setup, properties, status);
            });
        recorder.install(*encoder);
    }

    void cleanup() { encoder.reset(); }

    void defaults()
    {
        const ScreenEncoderConfig config;
        QCOMPARE(config.width, 1920);
        QCOMPARE(config.fps, 30);
        QCOMPARE(config.bitrate, 3000000);
        QCOMPARE(config.keyframeIntervalSeconds, 4);
        QCOMPARE(config.codec, fourCC("avc1"));
        QCOMPARE(config.idleFps, 15);
        QVERIFY(!config.grayscale && config.embedCursor && !config.captureAudio);
        QVERIFY(encoder->wantKeyframe);
        QVERIFY(!encoder->matchesRunningConfig(config));
    }

    void matchesRunningConfig_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << "" << true;
        QTest::newRow("bitrate") << "bitrate" << true;
        QTest::newRow("idleFps") << "idleFps" << true;
        QTest::newRow("captureAudio") << "captureAudio" << true;
        QTest::newRow("width") << "width" << false;
        QTest::newRow("fps") << "fps" << false;
        QTest::newRow("keyframeIntervalSeconds") << "keyframeIntervalSeconds" << false;
        QTest::newRow("codec") << "codec" << false;
        QTest::newRow("grayscale") << "grayscale" << false;
        QTest::newRow("embedCursor") << "embedCursor" << false;
    }

    void matchesRunningConfig()
    {
        QFETCH(QString, field);
        QFETCH(bool, matches);
        const ScreenEncoderConfig running = configFor(VideoCodec::h264);
        start(running);
        ScreenEncoderConfig wanted = running;
        const QHash<QString, std::function<void()>> changes{
            {"bitrate", [&] { wanted.bitrate = 5; }},        {"idleFps", [&] { wanted.idleFps = 1; }},
            {"captureAudio", [&] { wanted.captureAudio = true; }}, {"width", [&] { wanted.width = 640; }},
            {"fps", [&] { wanted.fps = 60; }},                {"keyframeIntervalSeconds", [&] { wanted.keyframeIntervalSeconds = 2; }},
            {"codec", [&] { wanted.codec = VideoCodec::hevc; }}, {"grayscale", [&] { wanted.grayscale = true; }},
            {"embedCursor", [&] { wanted.embedCursor = false; }},
        };
        if (changes.contains(field))
            changes[field]();
        QCOMPARE(encoder->matchesRunningConfig(wanted), matches);
        encoder->stop();
        QVERIFY(!encoder->matchesRunningConfig(running));
    }

    void codecs_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<QList<int>>("parameterSetTypes");
        QTest::newRow("h264") << VideoCodec::h264 << QList<int>{7, 8};
        QTest::newRow("hevc") << VideoCodec::hevc << QList<int>{32, 33, 34};
    }

    void framesReachTheOwner_data() { codecs_data(); }

    // Parameter sets (exactly the sets, each behind 00 00 00 01) come before every key frame and
    // never inside one; every unit of a frame starts with the 4-byte start code; a viewer decodes.
    void framesReachTheOwner()
    {
        QFETCH(quint32, codec);
        QFETCH(QList<int>, parameterSetTypes);
        start(configFor(codec));
        for (int i = 0; i < 6; ++i) {
            if (i == 3)
                encoder->wantKeyframe = true;
            encoder->compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
        }
        TestDecoder viewer(codec);
        QByteArray pendingSets;
        int frame = 0;
        bool setsAnnounced = false;
        for (const Recorder::Event& event : recorder.all()) {
            if (event.parameters) {
                QCOMPARE(startCodeTypes(event.data, codec), parameterSetTypes);
                pendingSets = event.data;
                setsAnnounced = true;
                continue;
            }
            QCOMPARE(event.keyFrame, frame == 0 || frame == 3);
            QCOMPARE(setsAnnounced, event.keyFrame);
            setsAnnounced = false;
            QCOMPARE(event.pts, pictureAt(frame).pts);
            const QList<int> types = startCodeTypes(event.data, codec);
            QVERIFY(!types.isEmpty());
            for (int type : types)
                QVERIFY(!parameterSetTypes.contains(type));
            const auto decoded = viewer.decode(std::exchange(pendingSets, {}) + event.data);
            QVERIFY(decoded);
            QVERIFY(testing::psnr(*decoded, pictureAt(frame)) > 30);
            ++frame;
        }
        QCOMPARE(frame, 6);
        QCOMPARE(encoder->parameterSets(), recorder.all().first().data);
    }

    // The viewer decodes frames 0..3 and acknowledges frame 3; frames 4 and 5 are lost. The
    // repair is no key frame and decodes cleanly.
    void lossIsRepairedFromTheAcknowledgedFrame()
    {
        start(configFor(VideoCodec::h264));
        QVERIFY(!encoder->canRecoverWithLTR());
        TestDecoder viewer(VideoCodec::h264);
        for (int i = 0; i < 6; ++i) {
            encoder->compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
            if (i <= 3)
                QVERIFY(viewer.decode((i == 0 ? encoder->parameterSets() : QByteArray()) + recorder.frames()[i].data));
        }
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts) - 1);
        QVERIFY(!encoder->canRecoverWithLTR());
        encoder->acknowledgeLTR(quint64(pictureAt(3).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        encoder->requestLTRRefresh();
        encoder->compressFrame(pictureAt(6));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(7), 20000);
        const auto repair = recorder.frames()[6];
        QVERIFY(!repair.keyFrame);
        const auto decoded = viewer.decode(repair.data);
        QVERIFY(decoded && !decoded->corrupt);
        QVERIFY(testing::psnr(*decoded, pictureAt(6)) > 30);

        encoder->resetLTR();
        QVERIFY(!encoder->canRecoverWithLTR());
        QVERIFY(encoder->wantKeyframe);
    }

    // An acknowledged frame that has left the encoder's references cannot be repaired from.
    void repairNeedsTheFrameStillKept()
    {
        start(configFor(VideoCodec::h264));
        encoder->compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        for (int i = 1; i <= VideoEncoder::repairWindow; ++i) {
            encoder->compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
        }
        QVERIFY(!encoder->canRecoverWithLTR());
    }

    void hevcFallsBackToH264()
    {
        failingCodecs = {VideoCodec::hevc};
        start(configFor(VideoCodec::hevc));
        QVERIFY(encoder->hasSession());
        QCOMPARE(attempts, (QList<std::pair<quint32, bool>>{
                               {VideoCodec::hevc, true}, {VideoCodec::hevc, false}, {VideoCodec::h264, true}}));
        QCOMPARE(encoder->config().codec, VideoCodec::h264);
        QVERIFY(!encoder->matchesRunningConfig(configFor(VideoCodec::hevc)));
    }

    // Two attempts for H.264; a failure reaches onError, leaves nothing running, and a later
    // rebuild starts cleanly.
    void failedOpenLeavesTheEncoderRestartable()
    {
        failingCodecs = {VideoCodec::h264};
        start(configFor(VideoCodec::h264));
        QCOMPARE(attempts.size(), 2);
        QVERIFY(!encoder->hasSession() && !encoder->hasStream());
        QCOMPARE(recorder.errors, QStringList{"Không chụp được màn hình: Không tạo được bộ mã hoá (mã -4)"});
        failingCodecs.clear();
        start(configFor(VideoCodec::h264));
        QVERIFY(encoder->hasSession() && encoder->hasStream());
    }

    void bitrateNeedsASession()
    {
        encoder->setBitrate(500000);
        QCOMPARE(encoder->config().bitrate, 3000000);
        start(configFor(VideoCodec::h264));
        encoder->setBitrate(500000);
        QCOMPARE(encoder->config().bitrate, 500000);
    }

    // A picture of the wrong size is refused and counted, gives back its slot, and keeps the
    // pending key frame for the next picture.
    void wrongPictureIsRefused()
    {
        start(configFor(VideoCodec::h264));
        encoder->compressFrame(pictureAt(0, 160, 120));
        QCOMPARE(encoder->framesRefused(), 1);
        QCOMPARE(encoder->framesInFlight(), 0);
        QVERIFY(encoder->wantKeyframe);
        encoder->compressFrame(pictureAt(1));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        QVERIFY(recorder.frames()[0].keyFrame);
    }

    void reconfigure_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("keepsSets");
        QTest::addColumn<QSize>("output");
        QTest::newRow("fps only keeps the compressor") << 4000 << 60 << true << QSize(320, 240);
        QTest::newRow("smaller size rebuilds it") << 161 << 30 << false << QSize(160, 120);
    }

    void reconfigure()
    {
        QFETCH(int, width);
        QFETCH(int, fps);
        QFETCH(bool, keepsSets);
        QFETCH(QSize, output);
        start(configFor(VideoCodec::h264));
        encoder->compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        encoder->wantKeyframe = false;
        ScreenEncoderConfig wanted = configFor(VideoCodec::h264);
        wanted.width = width;
        wanted.fps = fps;
        QVERIFY(encoder->gate().run([&] { return encoder->reconfigure(wanted); }).result());
        QCOMPARE(encoder->outputSize(), output);
        QCOMPARE(encoder->config(), wanted);
        QVERIFY(encoder->wantKeyframe);
        QVERIFY(!encoder->canRecoverWithLTR());
        QCOMPARE(encoder->parameterSets().isEmpty(), !keepsSets);
        QCOMPARE(capture.stream->configurations.last(),
                 (CaptureStreamConfiguration{output.width(), output.height(), fps, true, false}));
        encoder->compressFrame(pictureAt(1, output.width(), output.height()));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
        QVERIFY(recorder.frames()[1].keyFrame);
    }

    void reconfigureRefuses_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("nothing running") << "stopped";
        QTest::newRow("single window") << "window";
        QTest::newRow("stream update fails") << "update";
    }

    // In each case nothing changes and the caller must rebuild.
    void reconfigureRefuses()
    {
        QFETCH(QString, situation);
        capture.singleWindow = situation == "window";
        start(configFor(VideoCodec::h264));
        if (situation == "stopped")
            encoder->stop();
        capture.stream->failUpdates = situation == "update";
        ScreenEncoderConfig wanted = configFor(VideoCodec::h264);
        wanted.width = 160;
        QVERIFY(!encoder->gate().run([&] { return encoder->reconfigure(wanted); }).result());
        QCOMPARE(encoder->config().width, 1920);
    }

    // A start still waiting in the gate when the owner stops is abandoned.
    void stopAbandonsAQueuedStart()
    {
        QSemaphore release;
        auto blocker = encoder->gate().run([&] {
            release.acquire();
            return true;
        });
        auto rebuild = encoder->rebuildCapture(std::nullopt, configFor(VideoCodec::h264), QStringLiteral("test"));
        encoder->stop();
        release.release();
        rebuild.waitForFinished();
        QCOMPARE(capture.starts, 0);
        QVERIFY(!encoder->hasStream() && !encoder->hasSession());
        start(configFor(VideoCodec::h264));
        QVERIFY(encoder->hasStream());
    }

    // A stop that lands while a start is building undoes what the start built.
    void stopDuringAStartUndoesIt()
    {
        capture.duringStart = [this] { encoder->stop(); };
        start(configFor(VideoCodec::h264));
        QCOMPARE(capture.starts, 1);
        QVERIFY(!encoder->hasStream() && !encoder->hasSession());
        QVERIFY(capture.stream->stopped);
    }

    void selectDisplay()
    {
        encoder->selectDisplay(0).waitForFinished();
        QCOMPARE(capture.starts, 0);
        start(configFor(VideoCodec::h264), 8);
        QCOMPARE(encoder->currentDisplayIndex(), 1);
        encoder->selectDisplay(1).waitForFinished();
        encoder->selectDisplay(2).waitForFinished();
        encoder->selectDisplay(-1).waitForFinished();
        QCOMPARE(capture.starts, 1);
        encoder->selectDisplay(0).waitForFinished();
        QCOMPARE(capture.starts, 2);
        QCOMPARE(capture.requestedDisplays.last(), 7u);
        QCOMPARE(encoder->currentDisplayIndex(), 0);
        encoder->stop();
        encoder->selectDisplay(0).waitForFinished();
        QCOMPARE(capture.starts, 3);
    }
};

QTEST_GUILESS_MAIN(ScreenEncoderTest)
#include "screen_encoder_test.moc"
