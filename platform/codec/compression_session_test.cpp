#include "platform/codec/compression_session.h"

#include "platform/codec/nal_units.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/psnr.h"
#include "platform/codec/testing/synthetic_pictures.h"
#include "platform/codec/video_decoder.h"

#include <QTest>

using namespace ryn;
using ryn::testing::encodeOne;
using ryn::testing::patched;
using ryn::testing::syntheticPicture;

namespace {

constexpr int width = 320;
constexpr int height = 240;

std::shared_ptr<CompressionSession> openSession(quint32 codec, const CompressionProperties& properties = {})
{
    CodecStatus status = CodecStatus::openFailed;
    auto session = CompressionSession::open({width, height, codec, true, {}, 2}, properties, &status);
    if (status != CodecStatus::ok)
        qWarning("open failed: %d", int(status));
    return session;
}

constexpr int fullWidth = 1920;
constexpr int fullHeight = 1080;

// A 1080p session, as a host's whole screen is compressed (threads as the real-time setting has).
std::shared_ptr<CompressionSession> openFullScreenSession(quint32 codec, const CompressionProperties& properties)
{
    CodecStatus status = CodecStatus::ok;
    return CompressionSession::open({fullWidth, fullHeight, codec, true, {}, 0}, properties, &status);
}

// What a viewer receives for one frame: the parameter sets before a key frame, then the frame.
QByteArray accessUnit(const EncodedFrame& frame)
{
    return NalUnits::withStartCodes(frame.parameterSets) + NalUnits::toStartCodes(frame.data);
}

QList<int> nalTypes(const QByteArray& lengthPrefixed, quint32 codec)
{
    QList<int> types;
    NalUnits::forEachLengthPrefixed(lengthPrefixed, [&](QByteArrayView nal) { types.append(NalUnits::type(nal, codec)); });
    return types;
}

FrameOptions keyFrameIf(bool key)
{
    FrameOptions options;
    options.forceKeyFrame = key;
    return options;
}

FrameOptions refreshFrom(qint64 acknowledged)
{
    FrameOptions options;
    options.forceLTRRefresh = true;
    options.acknowledgedLTRTokens = {acknowledged};
    return options;
}

CompressionProperties atRate(qint64 bitsPerSecond)
{
    CompressionProperties properties;
    properties.rate = EncoderRate::of(bitsPerSecond);
    return properties;
}

CompressionProperties withLTR(bool enable)
{
    CompressionProperties properties;
    properties.enableLTR = enable;
    return properties;
}

bool isIdr(int type, quint32 codec) { return codec == VideoCodec::hevc ? type == 19 || type == 20 : type == 5; }

double averageSize(const QList<qsizetype>& sizes, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += double(sizes[i]);
    return sum / (to - from);
}

} // namespace

class CompressionSessionTest : public QObject {
    Q_OBJECT

private slots:
    void codecs_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<QList<int>>("parameterSetTypes");
        QTest::newRow("h264") << VideoCodec::h264 << QList<int>{7, 8};
        QTest::newRow("hevc") << VideoCodec::hevc << QList<int>{32, 33, 34};
    }

    void roundTrip_data() { codecs_data(); }

    // Parameter sets come with every key frame and never inside one; forced key frames are IDR
    // frames a new decoder can start from; the stream declares full range and the BT.709 matrix.
    void roundTrip()
    {
        QFETCH(quint32, codec);
        QFETCH(QList<int>, parameterSetTypes);
        auto session = openSession(codec);
        QVERIFY(session);
        VideoDecoder decoder(codec);
        for (int i = 0; i < 8; ++i) {
            const Picture picture = syntheticPicture(width, height, i);
            const auto frame = encodeOne(*session, picture, keyFrameIf(i == 0 || i == 5));
            QVERIFY(frame);
            QCOMPARE(frame->keyFrame, i == 0 || i == 5);
            const QList<int> types = nalTypes(frame->data, codec);
            QVERIFY(!types.isEmpty());
            for (int type : types) {
                QVERIFY(!NalUnits::isParameterSet(QByteArray(1, char(codec == VideoCodec::hevc ? type << 1 : type)), codec));
                QCOMPARE(isIdr(type, codec), frame->keyFrame);
            }
            QList<int> setTypes;
            for (const QByteArray& set : frame->parameterSets)
                setTypes.append(NalUnits::type(set, codec));
            QCOMPARE(setTypes, frame->keyFrame ? parameterSetTypes : QList<int>{});

            const auto decoded = decoder.decode(accessUnit(*frame));
            QVERIFY(decoded);
            QCOMPARE(decoded->keyFrame, frame->keyFrame);
            QVERIFY(decoded->fullRange);
            QCOMPARE(decoded->matrix, PictureColour::matrix);
            QVERIFY2(testing::psnr(*decoded, picture) > 30, qPrintable(QString::number(testing::psnr(*decoded, picture))));
            if (i == 5) {
                VideoDecoder fresh(codec);
                QVERIFY(fresh.decode(accessUnit(*frame)));
            }
        }
    }

    void refusesBadPictures_data()
    {
        QTest::addColumn<int>("pictureWidth");
        QTest::addColumn<int>("pictureHeight");
        QTest::addColumn<quint32>("format");
        QTest::newRow("narrower") << width - 2 << height << PixelFormat::nv12FullRange;
        QTest::newRow("taller") << width << height + 2 << PixelFormat::nv12FullRange;
        QTest::newRow("other format") << width << height << fourCC("BGRA");
    }

    void refusesBadPictures()
    {
        QFETCH(int, pictureWidth);
        QFETCH(int, pictureHeight);
        QFETCH(quint32, format);
        auto session = openSession(VideoCodec::h264);
        Picture picture = syntheticPicture(pictureWidth, pictureHeight, 0);
        picture.pixelFormat = format;
        bool called = false;
        QCOMPARE(session->encodeFrame(picture, {}, [&](CodecStatus, const EncodedFrame*) { called = true; }),
                 CodecStatus::badPicture);
        session->completeFrames();
        QVERIFY(!called);
        QVERIFY(encodeOne(*session, syntheticPicture(width, height, 0)));
        session->invalidate();
        QCOMPARE(session->encodeFrame(syntheticPicture(width, height, 1), {}, {}), CodecStatus::sessionInvalid);
    }

    void refusesUnopenableSetups_data()
    {
        QTest::addColumn<int>("setupWidth");
        QTest::addColumn<quint32>("codec");
        QTest::newRow("odd width") << 321 << VideoCodec::h264;
        QTest::newRow("unknown codec") << width << fourCC("vp09");
    }

    void refusesUnopenableSetups()
    {
        QFETCH(int, setupWidth);
        QFETCH(quint32, codec);
        CodecStatus status = CodecStatus::ok;
        QVERIFY(!CompressionSession::open({setupWidth, height, codec, true, {}, 1}, {}, &status));
        QCOMPARE(status, CodecStatus::openFailed);
    }

    void liveBitRateChange_data() { codecs_data(); }

    // A lower rate shows in the frame sizes within a few frames. On a link this narrow no frame
    // is left out to keep the rate: each would lose the viewer a step of the change. x264 takes
    // every new rate without a new encoder and its key frame, down and up again.
    void liveBitRateChange()
    {
        QFETCH(quint32, codec);
        auto session = openSession(codec, atRate(4000000));
        QList<qsizetype> sizes;
        QList<int> keyFrames;
        for (int i = 0; i < 45; ++i) {
            if (i == 15)
                session->configure(atRate(200000));
            if (i == 30)
                session->configure(atRate(12000000));
            Picture picture = syntheticPicture(width, height, i * 8, 40);
            picture.pts = qint64(i) * 33333;
            const auto frame = encodeOne(*session, picture);
            QVERIFY(frame);
            sizes.append(frame->data.size());
            if (frame->keyFrame)
                keyFrames.append(i);
        }
        const double before = averageSize(sizes, 5, 15);
        const double after = averageSize(sizes, 20, 30);
        QVERIFY2(after < before / 4, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY2(!sizes.mid(15).contains(0), qPrintable(QStringLiteral("sizes after the change: %1")
                                                            .arg(QDebug::toString(sizes.mid(15)))));
        const QList<int> expected = codec == VideoCodec::h264 ? QList<int>{0} : QList<int>{0, 15, 30};
        QCOMPARE(keyFrames, expected);
    }

    // A quiet screen's rate is lowered as far as a narrow link's. Typing on it fits any rate: it goes
    // on predicted from the frames before, and the lower rate costs no new encoder and no key frame.
    // (libx265 takes no new rate without a new encoder.)
    void loweredRateOnAQuietScreen()
    {
        auto session = openSession(VideoCodec::h264, atRate(8000000));
        Picture picture = syntheticPicture(width, height, 0);
        QVERIFY(encodeOne(*session, picture, keyFrameIf(true)));
        session->configure(atRate(1000000));
        for (int i = 1; i < 10; ++i) {
            const QRect typed(16 * i, 64, 8, 16);
            picture = patched(picture, syntheticPicture(width, height, i, 96), typed);
            FrameOptions options;
            options.changedAreas = QList<QRect>{typed};
            const auto frame = encodeOne(*session, picture, options);
            QVERIFY(frame);
            QVERIFY2(!frame->keyFrame, qPrintable(QStringLiteral("frame %1 is a key frame").arg(i)));
        }
    }

    void unchangedPicturesCostLittle_data() { codecs_data(); }

    // Within the rate the encoder keeps a constant quality: a screen that stays the same is not
    // refined frame after frame up to the average rate; once it is as sharp as the encoder makes
    // it, it costs next to nothing.
    void unchangedPicturesCostLittle()
    {
        QFETCH(quint32, codec);
        auto session = openFullScreenSession(codec, atRate(8000000));
        QVERIFY(session);
        const Picture still = syntheticPicture(fullWidth, fullHeight, 0, 8);
        int sharp = 0;
        bool sharpened = false;
        for (int i = 0; i < 60 && sharp < 5; ++i) {
            Picture again = still;
            again.pts = qint64(i) * 33333;
            const auto frame = encodeOne(*session, again);
            QVERIFY(frame);
            if (sharpened)
                QVERIFY2(frame->data.size() < 1000,
                         qPrintable(QStringLiteral("frame %1: %2 bytes").arg(i).arg(frame->data.size())));
            sharp += sharpened;
            sharpened = i >= 1 && !frame->sharpenIn;
        }
        QCOMPARE(sharp, 5);
    }

    void stillPageSharpens_data()
    {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<double>("gain");
        QTest::newRow("the rate stays narrow") << qint64(1000000) << 1.0;
        QTest::newRow("the rate widens") << qint64(8000000) << 5.0;
    }

    // A still page whose key frame a narrow rate made coarse: the pictures that changed nothing,
    // offered when the encoder asks for them, sharpen it as far as the rate allows, none taking
    // the link longer than half a second, and then cost next to nothing.
    void stillPageSharpens()
    {
        QFETCH(qint64, rate);
        QFETCH(double, gain);
        auto session = openFullScreenSession(VideoCodec::h264, atRate(1000000));
        QVERIFY(session);
        Picture page = syntheticPicture(fullWidth, fullHeight, 0);
        page.pts = 1000000;
        auto frame = encodeOne(*session, page, keyFrameIf(true));
        QVERIFY(frame && frame->keyFrame && frame->sharpenIn);
        session->configure(atRate(rate));
        VideoDecoder viewer(VideoCodec::h264);
        auto decoded = viewer.decode(accessUnit(*frame));
        QVERIFY(decoded);
        const double coarse = testing::psnr(*decoded, page);
        FrameOptions nothingChanged;
        nothingChanged.changedAreas = QList<QRect>{};
        int frames = 0;
        while (frame->sharpenIn) {
            QVERIFY2(++frames < 60, qPrintable(QStringLiteral("still sharpening after %1 frames").arg(frames)));
            page.pts += qint64(*frame->sharpenIn * 1e6);
            frame = encodeOne(*session, page, nothingChanged);
            QVERIFY(frame && !frame->keyFrame);
            QVERIFY2(double(frame->data.size()) * 8 <= double(rate) * EncoderRate::bufferSeconds,
                     qPrintable(QStringLiteral("%1 bytes").arg(frame->data.size())));
            decoded = viewer.decode(accessUnit(*frame));
            QVERIFY(decoded);
        }
        const double sharp = testing::psnr(*decoded, page);
        QVERIFY2(sharp > coarse + gain, qPrintable(QStringLiteral("%1 dB -> %2 dB").arg(coarse).arg(sharp)));
        page.pts += 33333;
        frame = encodeOne(*session, page, nothingChanged);
        QVERIFY(frame && !frame->sharpenIn);
        QVERIFY2(frame->data.size() < 500, qPrintable(QStringLiteral("%1 bytes").arg(frame->data.size())));
    }

    void keyFramesFollowTheClock_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QList<int>>("keyFrames");
        for (const auto& [name, codec] : {std::pair("h264", VideoCodec::h264), std::pair("hevc", VideoCodec::hevc)}) {
            // A still screen sends pictures at the idle rate only; a busy one at the full rate.
            QTest::addRow("%s, idle rate", name) << codec << qint64(250000) << 10 << QList<int>{0, 4, 8};
            QTest::addRow("%s, full rate", name) << codec << qint64(33334) << 35 << QList<int>{0, 30};
        }
    }

    // With a one-second interval at 30 frames a second, a key frame comes once a second by the
    // pictures' times, whether the pictures came at the full rate or a few a second.
    void keyFramesFollowTheClock()
    {
        QFETCH(quint32, codec);
        QFETCH(qint64, period);
        QFETCH(int, frames);
        QFETCH(QList<int>, keyFrames);
        CompressionProperties properties;
        properties.keyFrameIntervalSeconds = 1;
        properties.expectedFrameRate = 30;
        auto session = openSession(codec, properties);
        QVERIFY(session);
        QList<int> keys;
        for (int i = 0; i < frames; ++i) {
            Picture picture = syntheticPicture(width, height, i);
            picture.pts = 5000000 + i * period;
            const auto frame = encodeOne(*session, picture);
            QVERIFY(frame);
            if (frame->keyFrame)
                keys.append(i);
        }
        QCOMPARE(keys, keyFrames);
    }

    void changedAreas_data()
    {
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("keyFrames");
        QTest::addColumn<bool>("exact");
        QTest::newRow("where it changed") << "changed" << false << true;
        QTest::newRow("a change left out") << "nothing" << false << false;
        QTest::newRow("a change left out, key frames") << "nothing" << true << true;
    }

    // A picture that changed in one square, told where it changed, comes out as exact as when
    // every block is looked at: in the square and over the whole picture. Told nothing changed,
    // the square keeps its old samples (the blocks outside the areas are left as they were),
    // unless the frame is a key frame, which is encoded whole whatever it is told.
    void changedAreas()
    {
        QFETCH(QString, told);
        QFETCH(bool, keyFrames);
        QFETCH(bool, exact);
        auto session = openSession(VideoCodec::h264);
        auto reference = openSession(VideoCodec::h264);
        VideoDecoder viewer(VideoCodec::h264);
        VideoDecoder referenceViewer(VideoCodec::h264);
        Picture picture = syntheticPicture(width, height, 0);
        for (int i = 0; i < 8; ++i) {
            const QRect square(32 + 32 * (i % 8), 16 + 48 * (i % 4), 32, 32);
            if (i > 0)
                picture = patched(picture, syntheticPicture(width, height, 40 + i, 96), square);
            FrameOptions options = keyFrameIf(i == 0 || keyFrames);
            options.changedAreas = told == "changed" ? QList<QRect>{square} : QList<QRect>{};
            const auto frame = encodeOne(*session, picture, options);
            const auto referenceFrame = encodeOne(*reference, picture, keyFrameIf(i == 0 || keyFrames));
            QVERIFY(frame && referenceFrame);
            const auto decoded = viewer.decode(accessUnit(*frame));
            const auto referenceDecoded = referenceViewer.decode(accessUnit(*referenceFrame));
            QVERIFY(decoded && referenceDecoded);
            if (i == 0)
                continue;
            const double inSquare = testing::psnrWithin(*decoded, picture, square);
            const double full = testing::psnrWithin(*referenceDecoded, picture, square);
            const QString figures = QStringLiteral("frame %1: square %2 dB, looked at whole %3 dB").arg(i).arg(inSquare).arg(full);
            if (!exact) {
                QVERIFY2(inSquare < full - 6, qPrintable(figures));
                continue;
            }
            QVERIFY2(inSquare > 30 && inSquare >= full - 0.5, qPrintable(figures));
            QVERIFY(testing::psnr(*decoded, picture) >= testing::psnr(*referenceDecoded, picture) - 0.5);
        }
    }

    // A screen that keeps changing everywhere, told where each frame changed, its frames coming
    // one straight after another through the slice threads of the real-time setting: every frame
    // comes out and decodes to its picture. The flags of the changed blocks must outlive the
    // slice threads' reading of them (handed to x264 to free, they went while a slice thread still
    // read them, and one run of this in three crashed).
    void changedAreasOverSliceThreads()
    {
        constexpr int wide = 1280;
        constexpr int high = 720;
        constexpr int kinds = 4;
        constexpr int count = 240;
        CodecStatus status = CodecStatus::ok;
        auto session = CompressionSession::open({wide, high, VideoCodec::h264, true, {}, 0}, atRate(1500000), &status);
        QVERIFY(session);
        QList<Picture> pictures;
        for (int i = 0; i < kinds; ++i)
            pictures.append(testing::numberedPicture(wide, high, i));
        FrameOptions options;
        options.changedAreas = QList<QRect>{QRect(0, 0, wide, high)};
        QList<EncodedFrame> frames;
        const auto keep = [&frames](CodecStatus, const EncodedFrame* frame) {
            if (frame)
                frames.append(*frame);
        };
        for (int i = 0; i < count; ++i)
            QCOMPARE(session->encodeFrame(pictures[i % kinds], options, keep), CodecStatus::ok);
        session->completeFrames();
        QCOMPARE(frames.size(), count);
        VideoDecoder viewer(VideoCodec::h264);
        for (int i = 0; i < count; ++i) {
            const auto decoded = viewer.decode(accessUnit(frames[i]));
            QVERIFY(decoded);
            QCOMPARE(testing::pictureNumber(*decoded), std::optional(i % kinds));
        }
    }

    // The frames after frame 5 are lost, as many as the window keeps beside it; the viewer has
    // decoded up to frame 5 and acknowledged it. The repair predicts from frame 5: it is no key
    // frame and decodes cleanly after the gap.
    void referenceRepair()
    {
        auto session = openSession(VideoCodec::h264, withLTR(true));
        VideoDecoder viewer(VideoCodec::h264);
        const int repair = 6 + VideoEncoder::repairWindow - 1;
        for (int i = 0; i < repair; ++i) {
            const auto frame = encodeOne(*session, syntheticPicture(width, height, i), keyFrameIf(i == 0));
            QVERIFY(frame);
            QCOMPARE(frame->ltrToken, std::optional<qint64>(i));
            if (i <= 5)
                QVERIFY(viewer.decode(accessUnit(*frame)));
        }
        QVERIFY(session->canRefreshFrom({5}));
        QVERIFY(!session->canRefreshFrom({42}));
        for (int i = repair; i < repair + 3; ++i) {
            const Picture picture = syntheticPicture(width, height, i);
            const auto frame = encodeOne(*session, picture,
                                         i == repair ? refreshFrom(5) : FrameOptions{});
            QVERIFY(frame);
            QVERIFY(!frame->keyFrame);
            const auto decoded = viewer.decode(accessUnit(*frame));
            QVERIFY(decoded);
            QVERIFY(!decoded->corrupt);
            QVERIFY2(testing::psnr(*decoded, picture) > 30, qPrintable(QString::number(testing::psnr(*decoded, picture))));
        }
    }

    void repairNearTheKeyFrame_data()
    {
        QTest::addColumn<qint64>("afterKeyFrame");
        QTest::addColumn<bool>("keyFrame");
        QTest::newRow("more than a second before the next key frame") << qint64(2900000) << false;
        QTest::newRow("within a second of it") << qint64(3100000) << true;
    }

    // Frame 1 is lost; the repair asked for within a second of the next key frame (4 s after the
    // first) is that key frame, and one asked for earlier predicts from frame 0. The viewer decodes
    // either cleanly after the gap.
    void repairNearTheKeyFrame()
    {
        QFETCH(qint64, afterKeyFrame);
        QFETCH(bool, keyFrame);
        auto session = openSession(VideoCodec::h264, withLTR(true));
        VideoDecoder viewer(VideoCodec::h264);
        const qint64 start = 1000000;
        const QList<qint64> times{start, start + 33333, start + afterKeyFrame};
        QList<EncodedFrame> frames;
        for (int i = 0; i < times.size(); ++i) {
            Picture picture = syntheticPicture(width, height, i);
            picture.pts = times[i];
            const auto frame = encodeOne(*session, picture, i == 0 ? keyFrameIf(true) : i == 2 ? refreshFrom(0) : FrameOptions{});
            QVERIFY(frame);
            frames.append(*frame);
        }
        QVERIFY(viewer.decode(accessUnit(frames[0])));
        QCOMPARE(frames[2].keyFrame, keyFrame);
        QCOMPARE(frames[2].refresh, !keyFrame);
        const auto decoded = viewer.decode(accessUnit(frames[2]));
        QVERIFY(decoded && !decoded->corrupt);
    }

    // An acknowledged frame that has left the kept references can no longer serve: the
    // refresh becomes a key frame.
    void repairNeedsTheFrameStillKept()
    {
        auto session = openSession(VideoCodec::h264, withLTR(true));
        QVERIFY(encodeOne(*session, syntheticPicture(width, height, 0), keyFrameIf(true)));
        for (int i = 1; i <= VideoEncoder::repairWindow; ++i) {
            QVERIFY(session->canRefreshFrom({0}) == (i <= VideoEncoder::repairWindow));
            QVERIFY(encodeOne(*session, syntheticPicture(width, height, i)));
        }
        QVERIFY(!session->canRefreshFrom({0}));
        const auto refresh = encodeOne(*session, syntheticPicture(width, height, 17),
                                       refreshFrom(0));
        QVERIFY(refresh && refresh->keyFrame);
    }

    void repairOffGivesNoTokens_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<bool>("lowLatency");
        QTest::addColumn<bool>("enableLTR");
        QTest::newRow("hevc") << VideoCodec::hevc << true << true;
        QTest::newRow("h264 without LTR") << VideoCodec::h264 << true << false;
        QTest::newRow("h264 ordinary mode") << VideoCodec::h264 << false << true;
    }

    // Where no repair exists, frames carry no token and a refresh is a key frame.
    void repairOffGivesNoTokens()
    {
        QFETCH(quint32, codec);
        QFETCH(bool, lowLatency);
        QFETCH(bool, enableLTR);
        CodecStatus status = CodecStatus::openFailed;
        auto session = CompressionSession::open({width, height, codec, lowLatency, {}, 1}, withLTR(enableLTR), &status);
        QVERIFY(session);
        const auto first = encodeOne(*session, syntheticPicture(width, height, 0));
        QVERIFY(first && first->keyFrame && !first->ltrToken);
        QVERIFY(encodeOne(*session, syntheticPicture(width, height, 1)));
        QVERIFY(!session->canRefreshFrom({0}));
        const auto refresh = encodeOne(*session, syntheticPicture(width, height, 2),
                                       refreshFrom(0));
        QVERIFY(refresh && refresh->keyFrame);
    }
};

QTEST_GUILESS_MAIN(CompressionSessionTest)
#include "compression_session_test.moc"
