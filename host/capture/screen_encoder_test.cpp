#include "host/capture/screen_encoder.h"

#include "platform/codec/nal_units.h"
#include "platform/codec/testing/gated_encoder.h"
#include "platform/codec/testing/psnr.h"
#include "platform/codec/testing/synthetic_pictures.h"
#include "platform/codec/video_decoder.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <thread>

using namespace ryn;
using ryn::testing::EncoderGate;
using ryn::testing::GatedEncoder;
using ryn::testing::patched;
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
    void requestPicture(double afterSeconds) override { requests.append(afterSeconds); }

    bool failUpdates = false;
    bool stopped = false;
    QList<double> requests;
    QList<CaptureStreamConfiguration> configurations;
};

// Stands in for the screen capture: a 320x240 display, scaled to the width cap.
class FakeCapture : public CaptureSource {
public:
    void startCapture(CapturePipeline& pipeline, std::optional<quint32> displayID, const ScreenEncoderConfig& config) override
    {
        ++starts;
        requestedDisplays.append(displayID.value_or(0));
        pipeline.tearDown();
        pipeline.setConfig(config);
        const QList<quint32> displays{7, 8};
        pipeline.setDisplays(displays, std::max<qint64>(displays.indexOf(displayID.value_or(7)), 0));
        const double scale = std::min(double(config.width) / sourceWidth, 1.0);
        const QSize output(int(sourceWidth * scale) & ~1, int(sourceHeight * scale) & ~1);
        if (window)
            pipeline.captureWindow(window->first, window->second);
        else
            pipeline.captureDisplay();
        pipeline.setSource(QSizeF(sourceWidth, sourceHeight), output, window.has_value());
        if (const auto error = pipeline.openCompression(output)) {
            pipeline.reportStartFailure(*error);
            return;
        }
        if (duringStart)
            duringStart();
        stream = std::make_shared<FakeStream>();
        pipeline.streamStarted(stream);
    }
    std::optional<QRect> windowFrame(quint32) override { return std::nullopt; }

    int starts = 0;
    QList<quint32> requestedDisplays;
    // The window captured, with its frame; the whole display when absent.
    std::optional<std::pair<quint32, QRect>> window;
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
        encoder.setOnError([this](const UserText& text) {
            QMutexLocker lock(&mutex);
            errors.append(text.in(L10n::Lang::vi));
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

// A captured picture of the frame path, with what the capture attached to it: the changed areas
// stand for the changed samples too.
ScreenSample sampleAt(int index, std::optional<FrameInfo> info, int width = sourceWidth, int height = sourceHeight)
{
    ScreenSample sample;
    sample.picture = pictureAt(index, width, height);
    // The synthetic picture's planes are its own fresh allocation.
    sample.writableChroma = const_cast<quint8*>(sample.picture.chroma);
    if (info)
        sample.changedSamples = info->dirtyRects;
    sample.info = std::move(info);
    return sample;
}

FrameInfo changed(QList<QRect> rects) { return FrameInfo{0, std::move(rects)}; }

ScreenEncoderConfig configFor(quint32 codec)
{
    ScreenEncoderConfig config;
    config.codec = codec;
    config.rate = EncoderRate::of(1000000);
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
    std::unique_ptr<EncoderGate> encoderGate;
    double now = 100;

    void start(const ScreenEncoderConfig& config, std::optional<quint32> display = std::nullopt)
    {
        encoder->rebuildCapture(display, config, QStringLiteral("test")).waitForFinished();
    }

    // The frame path's entries, on a capture queue as a capture stream calls them.
    SerialQueue captureQueue{QString(CaptureStream::queueLabel)};
    bool compressFrame(const Picture& picture, const std::optional<QList<QRect>>& changedAreas = std::nullopt)
    {
        return captureQueue.sync([&] { return encoder->compressFrame(picture, changedAreas); });
    }
    void encodeFrame(ScreenSample& sample)
    {
        captureQueue.sync([&] { encoder->encodeFrame(sample); });
    }

private slots:
    void init()
    {
        capture = FakeCapture();
        encoderGate = std::make_unique<EncoderGate>();
        now = 100;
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
                *status = CodecStatus::ok;
                auto inner = setup.codec == VideoCodec::h264 ? openX264Encoder(setup, properties)
                                                             : openX265Encoder(setup, properties);
                return std::make_shared<CompressionSession>(
                    setup, properties, std::make_unique<GatedEncoder>(std::move(inner), *encoderGate));
            },
            [this] { return now; });
        recorder.install(*encoder);
    }

    void cleanup()
    {
        encoderGate->open();
        encoder.reset();
    }

    void defaults()
    {
        const ScreenEncoderConfig config;
        QCOMPARE(config.width, 1920);
        QCOMPARE(config.fps, 30);
        QCOMPARE(config.rate.frameBitsPerSecond, 3000000);
        QCOMPARE(config.rate.linkBitsPerSecond, 3000000);
        QCOMPARE(config.keyframeIntervalSeconds, 4);
        QCOMPARE(config.codec, fourCC("avc1"));
        QCOMPARE(config.idleFps, 15);
        QVERIFY(!config.grayscale && config.embedCursor && !config.captureAudio);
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
            {"bitrate", [&] { wanted.rate = EncoderRate::of(5); }},        {"idleFps", [&] { wanted.idleFps = 1; }},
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
                encoder->requestKeyFrame();
            compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
        }
        VideoDecoder viewer(codec);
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
        VideoDecoder viewer(VideoCodec::h264);
        for (int i = 0; i < 6; ++i) {
            compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
            if (i <= 3)
                QVERIFY(viewer.decode((i == 0 ? encoder->parameterSets() : QByteArray()) + recorder.frames()[i].data));
        }
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts) - 1);
        QVERIFY(!encoder->canRecoverWithLTR());
        encoder->acknowledgeLTR(quint64(pictureAt(3).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        encoder->setWantLTRRefresh(true);
        compressFrame(pictureAt(6));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(7), 20000);
        const auto repair = recorder.frames()[6];
        QVERIFY(!repair.keyFrame);
        const auto decoded = viewer.decode(repair.data);
        QVERIFY(decoded && !decoded->corrupt);
        QVERIFY(testing::psnr(*decoded, pictureAt(6)) > 30);

        // Without references to repair from, the next frame is a key frame.
        encoder->resetLTR();
        QVERIFY(!encoder->canRecoverWithLTR());
        compressFrame(pictureAt(7));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(8), 20000);
        QVERIFY(recorder.frames()[7].keyFrame);
    }

    // An acknowledged frame that has left the encoder's references cannot be repaired from.
    void repairNeedsTheFrameStillKept()
    {
        start(configFor(VideoCodec::h264));
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        for (int i = 1; i <= VideoEncoder::repairWindow; ++i) {
            compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
        }
        QVERIFY(!encoder->canRecoverWithLTR());
    }

    // Frames 0..3 reach the viewer; frame 4 is lost on the way, after frames 5 and 6 were made,
    // which then reach the viewer broken (they predict from frame 4) and are acknowledged. The
    // loss asks for a repair at once, which predicts from frame 3, the newest the viewer holds
    // whole: no key frame, and the viewer's picture is right again from it on.
    void lostFrameIsRepairedFromTheFrameBefore()
    {
        start(configFor(VideoCodec::h264));
        for (int i = 0; i < 7; ++i) {
            compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
        }
        VideoDecoder viewer(VideoCodec::h264);
        for (int i = 0; i < 7; ++i) {
            const quint64 pts = quint64(pictureAt(i).pts);
            if (i == 4) {
                encoder->frameLost(pts);
                continue;
            }
            QVERIFY(viewer.decode((i == 0 ? encoder->parameterSets() : QByteArray()) + recorder.frames()[i].data));
            encoder->acknowledgeLTR(pts);
        }
        QVERIFY(encoder->wantLTRRefresh());
        for (int i = 7; i < 9; ++i) {
            compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
            QVERIFY(!recorder.frames()[i].keyFrame);
            const auto decoded = viewer.decode(recorder.frames()[i].data);
            QVERIFY(decoded);
            // A repair from a broken frame comes out near 28 dB, a right one above 40.
            QVERIFY2(testing::psnr(*decoded, pictureAt(i)) > 35,
                     qPrintable(QStringLiteral("frame %1: %2 dB").arg(i).arg(testing::psnr(*decoded, pictureAt(i)))));
        }
    }

    // A loss when the newest frame the viewer holds has left the references asks for a key frame.
    void lossBeyondTheReferencesAsksForAKeyFrame()
    {
        start(configFor(VideoCodec::h264));
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts));
        for (int i = 1; i <= VideoEncoder::repairWindow; ++i) {
            compressFrame(pictureAt(i));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(i + 1), 20000);
        }
        const qsizetype asked = capture.stream->requests.size();
        encoder->frameLost(quint64(pictureAt(VideoEncoder::repairWindow).pts));
        QVERIFY(!encoder->wantLTRRefresh());
        // The capture is asked for a picture at once, and it goes as a key frame.
        QCOMPARE(capture.stream->requests.mid(asked), QList<double>({0.0}));
        const int next = VideoEncoder::repairWindow + 1;
        compressFrame(pictureAt(next));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(next + 1), 20000);
        QVERIFY(recorder.frames()[next].keyFrame);
    }

    // A still screen's key frame by time and the viewer's ask after 3 s without a picture meet:
    // the key frame still inside the compressor answers the ask, which would otherwise be a second
    // one. Once it is out, an ask may come from a viewer that has started its decoder afresh
    // after it, and is answered.
    void viewerAskAfterAKeyFrame()
    {
        start(configFor(VideoCodec::h264));
        encoderGate->close();
        QVERIFY(compressFrame(pictureAt(0)));
        const qsizetype asked = capture.stream->requests.size();
        encoder->viewerAskedForPicture();
        QVERIFY(!encoder->wantLTRRefresh());
        QVERIFY(!capture.stream->requests.mid(asked).contains(0.0));
        encoderGate->open();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        QVERIFY(recorder.frames()[0].keyFrame);
        // The ask was answered: the next picture is no second key frame.
        compressFrame(pictureAt(1));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
        QVERIFY(!recorder.frames()[1].keyFrame);
        encoder->viewerAskedForPicture();
        compressFrame(pictureAt(2));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(3), 20000);
        QVERIFY(recorder.frames()[2].keyFrame);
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

    void rateNeedsASession()
    {
        const EncoderRate held {500000, 2000000};
        encoder->setRate(held);
        QCOMPARE(encoder->config().rate.frameBitsPerSecond, 3000000);
        start(configFor(VideoCodec::h264));
        encoder->setRate(held);
        QCOMPARE(encoder->config().rate.frameBitsPerSecond, held.frameBitsPerSecond);
        QCOMPARE(encoder->config().rate.linkBitsPerSecond, held.linkBitsPerSecond);
    }

    void sameBitrateChangesNothing_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<qint64>("link");
        QTest::addColumn<bool>("keyFrame");
        QTest::newRow("h264, same rate") << VideoCodec::h264 << qint64(1000000) << qint64(1000000) << false;
        QTest::newRow("hevc, same rate") << VideoCodec::hevc << qint64(1000000) << qint64(1000000) << false;
        // A new rate reopens x265, which starts with a key frame; its own rate held below the
        // link's alone is nothing x265 reads.
        QTest::newRow("hevc, new rate") << VideoCodec::hevc << qint64(600000) << qint64(600000) << true;
        QTest::newRow("hevc, held below the link") << VideoCodec::hevc << qint64(600000) << qint64(1000000) << false;
    }

    // The server applies its current rate whenever a guest arrives; when that is the running rate
    // the next frame is an ordinary one.
    void sameBitrateChangesNothing()
    {
        QFETCH(quint32, codec);
        QFETCH(qint64, bitrate);
        QFETCH(qint64, link);
        QFETCH(bool, keyFrame);
        start(configFor(codec));
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->setRate({bitrate, link});
        compressFrame(pictureAt(1));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
        QCOMPARE(recorder.frames()[1].keyFrame, keyFrame);
    }

    // A picture of the wrong size is refused and counted, gives back its slot, and keeps the
    // pending key frame for the next picture.
    void wrongPictureIsRefused()
    {
        start(configFor(VideoCodec::h264));
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->requestKeyFrame();
        compressFrame(pictureAt(1, 160, 120));
        QCOMPARE(encoder->soLanNenTruot(), 1);
        QCOMPARE(encoder->khungDangNen(), 0);
        compressFrame(pictureAt(2));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
        QVERIFY(recorder.frames()[1].keyFrame);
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
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        const qsizetype asked = capture.stream->requests.size();
        ScreenEncoderConfig wanted = configFor(VideoCodec::h264);
        wanted.width = width;
        wanted.fps = fps;
        QVERIFY(encoder->gate().run([&] { return encoder->reconfigure(wanted); }).result());
        QCOMPARE(encoder->outputSize(), output);
        QCOMPARE(encoder->config(), wanted);
        // Its key frame is asked for with a picture at once, so that a still screen sends it too.
        QVERIFY(capture.stream->requests.mid(asked).contains(0.0));
        QVERIFY(!encoder->canRecoverWithLTR());
        QCOMPARE(encoder->parameterSets().isEmpty(), !keepsSets);
        QCOMPARE(capture.stream->configurations.last(),
                 (CaptureStreamConfiguration{output.width(), output.height(), fps, true, false}));
        compressFrame(pictureAt(1, output.width(), output.height()));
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
        if (situation == "window")
            capture.window = std::pair(5u, QRect(0, 0, 300, 200));
        start(configFor(VideoCodec::h264));
        if (situation == "stopped")
            encoder->stop();
        capture.stream->failUpdates = situation == "update";
        ScreenEncoderConfig wanted = configFor(VideoCodec::h264);
        wanted.width = 160;
        QVERIFY(!encoder->gate().run([&] { return encoder->reconfigure(wanted); }).result());
        QCOMPARE(encoder->config().width, 1920);
    }

    void retuneWaitsForTheScreensNextChange_data()
    {
        QTest::addColumn<double>("sinceChange");
        QTest::addColumn<bool>("whenChanged");
        // The still picture that comes next, and whether the retune waits past it.
        QTest::addColumn<int>("stillIndex");
        QTest::addColumn<bool>("waitsPastStill");
        QTest::newRow("still screen") << 1.5 << true << 1 << true;
        QTest::newRow("left still, key frame due") << 31.0 << true << 130 << false;
        QTest::newRow("still, key frame due") << 1.5 << true << 130 << true;
        QTest::newRow("changed half a second ago") << 0.5 << true << -1 << false;
        QTest::newRow("asked for at once") << 1.5 << false << -1 << false;
    }

    // A held retune changes nothing, not even the key frame wanted, until a picture changes or,
    // on a screen left still, a key frame is due by time.
    void retuneWaitsForTheScreensNextChange()
    {
        QFETCH(double, sinceChange);
        QFETCH(bool, whenChanged);
        QFETCH(int, stillIndex);
        QFETCH(bool, waitsPastStill);
        start(configFor(VideoCodec::h264));
        ScreenSample first = sampleAt(0, changed({{0, 0, 320, 240}}));
        encodeFrame(first);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        const qsizetype asked = capture.stream->requests.size();
        now += sinceChange;
        ScreenEncoderConfig wanted = configFor(VideoCodec::h264);
        wanted.width = 160;
        auto retuned = encoder->retune([wanted] { return wanted; }, QStringLiteral("test"),
                                       whenChanged ? ScreenEncoder::RetuneTiming::whenScreenChanges
                                                   : ScreenEncoder::RetuneTiming::now);
        if (stillIndex >= 0) {
            // Held, it asks for no key frame, which would ask the capture for a picture at once.
            QVERIFY(!retuned.isFinished());
            QVERIFY(!capture.stream->requests.mid(asked).contains(0.0));
            ScreenSample still = sampleAt(stillIndex, changed({}));
            encodeFrame(still);
        }
        if (waitsPastStill) {
            QVERIFY(!retuned.isFinished());
            QCOMPARE(encoder->outputSize(), QSize(320, 240));
            ScreenSample typed = sampleAt(stillIndex + 1, changed({{10, 10, 16, 16}}));
            encodeFrame(typed);
        }
        QVERIFY(retuned.result());
        QCOMPARE(encoder->outputSize(), QSize(160, 120));
    }

    // One retune is held at a time; a stopped encoder runs none.
    void heldRetuneGivesWay()
    {
        start(configFor(VideoCodec::h264));
        const auto later = [this](int width) {
            ScreenEncoderConfig wanted = configFor(VideoCodec::h264);
            wanted.width = width;
            return encoder->retune([wanted] { return wanted; }, QStringLiteral("test"),
                                   ScreenEncoder::RetuneTiming::whenScreenChanges);
        };
        auto first = later(160);
        auto second = later(200);
        QVERIFY(!first.result());
        QVERIFY(!second.isFinished());
        encoder->stop();
        QVERIFY(!second.result());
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

    // Frame path ------------------------------------------------------------------------------

    void dirtyFraction_data()
    {
        QTest::addColumn<std::optional<QList<QRect>>>("rects");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("fraction");
        QTest::newRow("unknown") << std::optional<QList<QRect>>() << QSize(100, 100) << 1.0;
        QTest::newRow("no area") << std::optional<QList<QRect>>(QList<QRect>{}) << QSize(0, 100) << 1.0;
        QTest::newRow("unchanged") << std::optional<QList<QRect>>(QList<QRect>{}) << QSize(100, 100) << 0.0;
        QTest::newRow("two rects") << std::optional(QList<QRect>{{0, 0, 10, 10}, {50, 50, 20, 5}}) << QSize(100, 100)
                                   << 0.02;
        QTest::newRow("overlapping") << std::optional(QList<QRect>{{0, 0, 100, 100}, {0, 0, 50, 100}})
                                     << QSize(100, 100) << 1.5;
    }

    void dirtyFraction()
    {
        QFETCH(std::optional<QList<QRect>>, rects);
        QFETCH(QSize, size);
        QFETCH(double, fraction);
        Picture picture;
        picture.width = size.width();
        picture.height = size.height();
        QCOMPARE(ScreenActivity::dirtyFraction(FrameInfo{0, rects}, picture), fraction);
    }

    void dirtyHistoryKeepsTheNewest45()
    {
        for (int i = 0; i < 46; ++i)
            encoder->recordDirtyFraction(i);
        const QList<double> history = encoder->vungDoiGanNhat();
        QCOMPARE(history.size(), qsizetype(45));
        QCOMPARE(history.first(), 1.0);
        QCOMPARE(history.last(), 45.0);
    }

    // A picture the capture marks as not complete changes nothing, not even the history.
    void incompleteFrameIsDropped()
    {
        start(configFor(VideoCodec::h264));
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->requestKeyFrame();
        ScreenSample sample = sampleAt(1, FrameInfo{1, QList<QRect>{}});
        encodeFrame(sample);
        QVERIFY(encoder->vungDoiGanNhat().isEmpty());
        QCOMPARE(encoder->khungDangNen(), 0);
        // The key frame asked for goes with the next picture.
        compressFrame(pictureAt(2));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
        QVERIFY(recorder.frames()[1].keyFrame);
    }

    void staticSkip_data()
    {
        QTest::addColumn<double>("inputAge"); // negative: no input ever
        QTest::addColumn<double>("sinceEncode");
        QTest::addColumn<qint64>("idleFps");
        QTest::addColumn<std::optional<FrameInfo>>("info");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("skipped");
        const auto none = std::optional(changed({}));
        // Pictures of 200x150: 30 pixels are exactly 0.001 of them.
        const auto threshold = std::optional(changed({{0, 0, 5, 6}}));
        QTest::newRow("idle, soon after the last") << 1.0 << 0.03 << qint64(15) << none << "" << true;
        QTest::newRow("idle, one idle frame later") << 1.0 << 0.07 << qint64(15) << none << "" << false;
        QTest::newRow("input 0.5 s ago") << 0.5 << 0.03 << qint64(15) << none << "" << false;
        QTest::newRow("input exactly 0.8 s ago") << 0.8 << 0.03 << qint64(15) << none << "" << false;
        QTest::newRow("never any input") << -1.0 << 0.03 << qint64(15) << none << "" << true;
        QTest::newRow("exactly the threshold changed") << 1.0 << 0.03 << qint64(15) << threshold << "" << false;
        QTest::newRow("change unknown") << 1.0 << 0.03 << qint64(15) << std::optional(FrameInfo{}) << "" << false;
        QTest::newRow("nothing attached") << 1.0 << 0.03 << qint64(15) << std::optional<FrameInfo>() << "" << false;
        QTest::newRow("idle rate 0 counts as 1, half a second") << 1.0 << 0.5 << qint64(0) << none << "" << true;
        QTest::newRow("idle rate 0 counts as 1, a second") << 1.0 << 1.0 << qint64(0) << none << "" << false;
        QTest::newRow("key frame pending") << 1.0 << 0.03 << qint64(15) << none << "key" << false;
        QTest::newRow("repair pending") << 1.0 << 0.03 << qint64(15) << none << "repair" << false;
    }

    void staticSkip()
    {
        QFETCH(double, inputAge);
        QFETCH(double, sinceEncode);
        QFETCH(qint64, idleFps);
        QFETCH(std::optional<FrameInfo>, info);
        QFETCH(QString, pending);
        QFETCH(bool, skipped);
        ScreenEncoderConfig config = configFor(VideoCodec::h264);
        config.width = 200;
        config.idleFps = idleFps;
        start(config);
        // Input at 0, the frame at inputAge, so that the age is exact.
        const double frameTime = std::max(inputAge, 10.0 * (inputAge < 0));
        if (inputAge >= 0) {
            now = 0;
            encoder->stampInteraction();
        }
        now = frameTime - sinceEncode;
        ScreenSample first = sampleAt(0, changed({{0, 0, 200, 150}}), 200, 150);
        encodeFrame(first);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        if (pending == "key")
            encoder->requestKeyFrame();
        if (pending == "repair")
            encoder->setWantLTRRefresh(true);

        now = frameTime;
        ScreenSample sample = sampleAt(1, info, 200, 150);
        encodeFrame(sample);
        QCOMPARE(encoder->soKhungBoViTinh(), qint64(skipped));
        const double recorded = info ? ScreenActivity::dirtyFraction(*info, sample.picture) : 1.0;
        QCOMPARE(encoder->vungDoiGanNhat(), (QList<double>{1.0, recorded}));
        if (!skipped)
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
    }

    // The owner's veto drops a frame without counting it, except when a key frame is due.
    void ownerVeto()
    {
        start(configFor(VideoCodec::h264));
        int asked = 0;
        encoder->setShouldSkipFrame([&] {
            ++asked;
            return true;
        });
        ScreenSample sample = sampleAt(0, std::nullopt);
        encodeFrame(sample);
        QCOMPARE(asked, 0);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encodeFrame(sample);
        QCOMPARE(asked, 1);
        QCOMPARE(encoder->vungDoiGanNhat().size(), qsizetype(1));
        QCOMPARE(encoder->soKhungBoViTinh() + encoder->soKhungBoViNenBan(), qint64(0));
    }

    void changesOfPicturesLeftOut_data()
    {
        QTest::addColumn<bool>("throughFramePath");
        QTest::newRow("the frame path gathers them") << true;
        QTest::newRow("handed over with its own change alone") << false;
    }

    // The second picture changes square A and is left out (the owner's veto); the third changes
    // square B. Handed over by the frame path, the third carries both changes, and the viewer's
    // picture is right in A too; told of B alone, the compressor leaves A as it was.
    void changesOfPicturesLeftOut()
    {
        QFETCH(bool, throughFramePath);
        start(configFor(VideoCodec::h264));
        const QRect a(32, 32, 32, 32);
        const QRect b(192, 128, 32, 32);
        ScreenSample first = sampleAt(0, changed({QRect(0, 0, sourceWidth, sourceHeight)}));
        encodeFrame(first);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        Picture second = patched(first.picture, syntheticPicture(sourceWidth, sourceHeight, 50, 96), a);
        second.pts = pictureAt(1).pts;
        Picture third = patched(second, syntheticPicture(sourceWidth, sourceHeight, 60, 96), b);
        third.pts = pictureAt(2).pts;
        bool veto = true;
        encoder->setShouldSkipFrame([&] { return veto; });
        ScreenSample left;
        left.picture = second;
        left.info = changed({a});
        left.changedSamples = QList<QRect>{a};
        encodeFrame(left);
        veto = false;
        if (throughFramePath) {
            ScreenSample next;
            next.picture = third;
            next.info = changed({b});
            next.changedSamples = QList<QRect>{b};
            encodeFrame(next);
        } else {
            compressFrame(third, QList<QRect>{b});
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(2), 20000);
        VideoDecoder viewer(VideoCodec::h264);
        QVERIFY(viewer.decode(encoder->parameterSets() + recorder.frames()[0].data));
        const auto decoded = viewer.decode(recorder.frames()[1].data);
        QVERIFY(decoded);
        QVERIFY(testing::psnrWithin(*decoded, third, b) > 30);
        const double inA = testing::psnrWithin(*decoded, third, a);
        QVERIFY2((inA > 30) == throughFramePath, qPrintable(QStringLiteral("%1 dB in A").arg(inA)));
    }

    void greyPicture_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable buffer") << true;
        QTest::newRow("buffer that cannot be written") << false;
    }

    // The grey picture is made in the captured buffer itself; one that cannot be written goes out
    // in colour.
    void greyPicture()
    {
        QFETCH(bool, writable);
        ScreenEncoderConfig config = configFor(VideoCodec::h264);
        config.grayscale = true;
        start(config);
        ScreenSample sample = sampleAt(0, std::nullopt);
        if (!writable)
            sample.writableChroma = nullptr;
        encodeFrame(sample);
        const QByteArrayView chroma(sample.picture.chroma, sourceWidth * sourceHeight / 2);
        QCOMPARE(chroma.count(char(0x80)) == chroma.size(), writable);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        const auto decoded = VideoDecoder(VideoCodec::h264).decode(encoder->parameterSets() + recorder.frames()[0].data);
        QVERIFY(decoded);
        bool neutral = true;
        for (int y = 0; y < decoded->chromaHeight(); ++y)
            for (int x = 0; x < decoded->chromaWidth(); ++x)
                neutral = neutral && std::abs(decoded->cbAt(x, y) - 128) <= 2 && std::abs(decoded->crAt(x, y) - 128) <= 2;
        QCOMPARE(neutral, writable);
    }

    // A frame dropped because three are inside the compressor, or refused by it, leaves the
    // pending repair and the viewer's acknowledgements to the next frame, which then repairs from
    // the acknowledged frame.
    void busyCompressorKeepsTheRepair()
    {
        QFETCH(QString, failure);
        start(configFor(VideoCodec::h264));
        compressFrame(pictureAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoderGate->close();
        if (failure == "busy") {
            for (int i = 1; i <= 3; ++i)
                compressFrame(pictureAt(i));
            QCOMPARE(encoder->khungDangNen(), ScreenEncoder::inFlightLimit);
        }
        encoder->acknowledgeLTR(quint64(pictureAt(0).pts));
        QVERIFY(encoder->canRecoverWithLTR());
        encoder->setWantLTRRefresh(true);
        if (failure == "busy") {
            compressFrame(pictureAt(4));
            QCOMPARE(encoder->soKhungBoViNenBan(), 1);
        } else {
            compressFrame(pictureAt(4, 160, 120));
            QCOMPARE(encoder->soLanNenTruot(), 1);
        }
        encoderGate->open();
        QTRY_COMPARE_WITH_TIMEOUT(encoder->khungDangNen(), qint64(0), 20000);
        QVERIFY(encoderGate->repairs().isEmpty());
        compressFrame(pictureAt(5));
        QTRY_COMPARE_WITH_TIMEOUT(encoder->khungDangNen(), qint64(0), 20000);
        QCOMPARE(encoderGate->repairs(), QList<qint64>{1});
    }

    void busyCompressorKeepsTheRepair_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("three frames in flight") << "busy";
        QTest::newRow("submission refused") << "refused";
    }

    // A picture left out while the compressor is full is asked for again as soon as a frame
    // comes out, not a frame interval later.
    void fullCompressorAsksForThePictureWhenItHasRoom()
    {
        start(configFor(VideoCodec::h264));
        encoderGate->close();
        for (int i = 0; i <= ScreenEncoder::inFlightLimit; ++i)
            compressFrame(pictureAt(i));
        QCOMPARE(encoder->soKhungBoViNenBan(), 1);
        QVERIFY(capture.stream->requests.isEmpty());
        encoderGate->open();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(ScreenEncoder::inFlightLimit), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(encoder->khungDangNen(), qint64(0), 20000);
        QCOMPARE(capture.stream->requests, QList<double>{0.0});
    }

    // The picture a full compressor asks for once it has room goes out, the guest idle, though
    // nothing changed since the picture it had no room for: that change is still the viewer's to
    // see. Left out as still, it would wait for the screen's next change.
    void theOwedPictureGoesOutThoughNothingChangedSince()
    {
        start(configFor(VideoCodec::h264));
        const QRect whole(0, 0, sourceWidth, sourceHeight);
        for (int i = 0; i <= ScreenEncoder::inFlightLimit + 1; ++i) {
            ScreenSample moved = sampleAt(i, changed({whole}));
            encodeFrame(moved);
            if (i == 0) {
                QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
                encoderGate->close();
            }
        }
        QCOMPARE(encoder->soKhungBoViNenBan(), 1);
        encoderGate->open();
        QTRY_COMPARE_WITH_TIMEOUT(encoder->khungDangNen(), qint64(0), 20000);
        ScreenSample owed = sampleAt(ScreenEncoder::inFlightLimit + 1, changed({}));
        owed.picture.pts = pictureAt(ScreenEncoder::inFlightLimit + 2).pts;
        encodeFrame(owed);
        QCOMPARE(encoder->soKhungBoViTinh(), qint64(0));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(ScreenEncoder::inFlightLimit + 2), 20000);
        VideoDecoder viewer(VideoCodec::h264);
        QVERIFY(viewer.decode(encoder->parameterSets() + recorder.frames()[0].data));
        std::optional<DecodedPicture> shown;
        for (qsizetype i = 1; i < recorder.frames().size(); ++i)
            shown = viewer.decode(recorder.frames()[i].data);
        QVERIFY(shown);
        QVERIFY(testing::psnrWithin(*shown, owed.picture, whole) > 30);
    }

    // A picture made coarse to keep a narrow rate asks for itself again once the rate has room (a
    // wider one here); offered then with nothing changed and the guest idle, it is no static
    // picture to skip: it goes, and comes out sharper, until it is as sharp as the encoder makes it.
    void coarsePictureSharpens()
    {
        ScreenEncoderConfig running = configFor(VideoCodec::h264);
        running.rate = EncoderRate::of(30000);
        start(running);
        VideoDecoder viewer(VideoCodec::h264);
        const Picture page = pictureAt(0);
        ScreenSample first = sampleAt(0, changed({{0, 0, sourceWidth, sourceHeight}}));
        encodeFrame(first);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(1), 20000);
        encoder->setRate(EncoderRate::of(2000000));
        const auto decode = [&](const Recorder::Event& frame) {
            QByteArray unit = frame.data;
            if (frame.keyFrame)
                unit.prepend(encoder->parameterSets());
            return viewer.decode(unit);
        };
        const auto coarse = decode(recorder.frames().last());
        QVERIFY(coarse);
        const double before = testing::psnr(*coarse, page);
        std::optional<DecodedPicture> sharpest;
        for (int frame = 1; frame < 40 && !capture.stream->requests.isEmpty(); ++frame) {
            const double after = capture.stream->requests.takeLast();
            capture.stream->requests.clear();
            if (after > 3.9)
                break; // only the key frame due by time is asked for: sharpening has ended
            QVERIFY(after > 0);
            now += after;
            ScreenSample still = sampleAt(0, changed({}));
            still.picture.pts = first.picture.pts + qint64((now - 100) * 1e6);
            encodeFrame(still);
            QCOMPARE(encoder->soKhungBoViTinh(), qint64(0));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(frame + 1), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(encoder->khungDangNen(), qint64(0), 20000);
            sharpest = decode(recorder.frames().last());
            QVERIFY(sharpest);
        }
        QVERIFY(sharpest);
        const double after = testing::psnr(*sharpest, page);
        QVERIFY2(after > before + 3, qPrintable(QStringLiteral("%1 dB -> %2 dB").arg(before).arg(after)));
    }

    // A key frame goes in even with three frames inside the compressor.
    void keyFramePassesTheInFlightLimit()
    {
        start(configFor(VideoCodec::h264));
        encoderGate->close();
        for (int i = 0; i < 3; ++i)
            compressFrame(pictureAt(i));
        compressFrame(pictureAt(3));
        QCOMPARE(encoder->soKhungBoViNenBan(), 1);
        encoder->requestKeyFrame();
        compressFrame(pictureAt(4));
        QCOMPARE(encoder->khungDangNen(), ScreenEncoder::inFlightLimit + 1);
        encoderGate->open();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.frames().size(), qsizetype(4), 20000);
        QVERIFY(recorder.frames()[3].keyFrame);
    }

    // Watching one application rebuilds on the display being captured; going back clears it.
    void focusApp()
    {
        start(configFor(VideoCodec::h264), 8);
        capture.window = std::pair(5u, QRect(0, 0, 300, 200));
        encoder->focusApp(QStringLiteral("org.example.Editor")).waitForFinished();
        QCOMPARE(capture.starts, 2);
        QCOMPARE(capture.requestedDisplays.last(), 8u);
        QCOMPARE(encoder->focusedApp(), std::optional<QString>("org.example.Editor"));
        QCOMPARE(encoder->currentWindowFrame(), std::optional(QRect(0, 0, 300, 200)));
        encoder->clearWindowCapture();
        QVERIFY(!encoder->focusedApp());
        QVERIFY(!encoder->currentWindowFrame());
    }

    // The owner stops the encoder from its frame callback while another thread is stopping it
    // and waiting for that very frame to come back.
    void stopFromACallbackDuringAnotherStop()
    {
        start(configFor(VideoCodec::h264));
        encoderGate->close();
        encoder->setOnFrame([this](const QByteArray&, qint64, bool) { encoder->stop(); });
        compressFrame(pictureAt(0));
        QSemaphore stopped;
        std::thread other([&] {
            encoder->stop();
            stopped.release();
        });
        QTest::qWait(100); // let the other stop reach its wait for the held frame
        encoderGate->open();
        const bool finished = stopped.tryAcquire(1, 10000);
        other.detach(); // joined through the semaphore; a deadlock fails here instead of hanging
        QVERIFY(finished);
    }

    // The same with the sound: the owner stops the encoder from its packet callback while another
    // thread's stop waits for the sound's queue, which runs that callback.
    void stopFromTheSoundCallbackDuringAnotherStop()
    {
        QVERIFY(encoder->audio().start());
        QSemaphore inCallback;
        QSemaphore release;
        encoder->audio().setOnPacket([&](const QByteArray&, quint64) {
            inCallback.release();
            release.tryAcquire(1, 10000);
            encoder->stop();
        });
        AudioSampleBuffer sound;
        sound.frames = AudioEncoder::packetFrames;
        sound.buffers = {QByteArray(AudioEncoder::packetSamples * qsizetype(sizeof(float)), 0)};
        encoder->appendSound(sound);
        QVERIFY(inCallback.tryAcquire(1, 10000));
        QSemaphore stopped;
        std::thread other([&] {
            encoder->stop();
            stopped.release();
        });
        QTest::qWait(100); // let the other stop reach its wait for the sound's queue
        release.release();
        const bool finished = stopped.tryAcquire(1, 10000);
        other.detach(); // joined through the semaphore; a deadlock fails here instead of hanging
        QVERIFY(finished);
    }

    void streamStopReachesTheOwner()
    {
        encoder->streamDidStop(QStringLiteral("cửa sổ đã đóng"));
        QCOMPARE(recorder.errors, QStringList{"Luồng chụp dừng: cửa sổ đã đóng"});
    }
};

QTEST_GUILESS_MAIN(ScreenEncoderTest)
#include "screen_encoder_test.moc"
