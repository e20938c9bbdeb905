/*
 * Tests VideoReception with real parameter sets from an encoder at 192×128 and with hand-built
 * frame payloads. The tests cover how sets are kept and combined, when a format counts as changed,
 * which frame payloads are dropped, how an access unit is rewritten with lengths, and that clear
 * makes the reception wait for new parameters.
 */
#include "viewer/client/video_reception.h"

#include "platform/codec/nal_units.h"
#include "platform/codec/testing/encoded_stream.h"
#include "viewer/client/testing/video_payloads.h"

#include <QTest>

using namespace ryn;
using testing::EncodedStream;
using testing::framePayload;

namespace {

const QByteArray startCode(NalUnits::startCode, 4);

QByteArray parametersPayload(const QList<QByteArray>& sets) { return NalUnits::withStartCodes(sets); }

// Gives an empty list when the encoder cannot open or encode, so the size checks in initTestCase
// fail instead of the later tests.
QList<QByteArray> setsOf(quint32 codec)
{
    EncodedStream stream(codec, 192, 128);
    const auto frame = stream.isOpen() ? stream.encode(0) : std::nullopt;
    return frame ? frame->parameterSets : QList<QByteArray>{};
}

} // namespace

class VideoReceptionTest : public QObject {
    Q_OBJECT

    QList<QByteArray> h264;
    QList<QByteArray> hevc;

private slots:
    void initTestCase()
    {
        h264 = setsOf(VideoCodec::h264);
        hevc = setsOf(VideoCodec::hevc);
        // H.264 gives an SPS and a PPS; HEVC gives a VPS, an SPS and a PPS. The other tests index
        // the lists by that order.
        QCOMPARE(h264.size(), 2);
        QCOMPARE(hevc.size(), 3);
    }

    void buildsTheFormat_data()
    {
        QTest::addColumn<QList<QByteArray>>("sets");
        QTest::addColumn<quint32>("codec");
        QTest::newRow("h264") << h264 << VideoCodec::h264;
        QTest::newRow("hevc") << hevc << VideoCodec::hevc;
    }

    void buildsTheFormat()
    {
        QFETCH(QList<QByteArray>, sets);
        QFETCH(quint32, codec);
        VideoReception reception;
        // The leading junk and the empty unit between the two start codes must be skipped without
        // harm.
        QVERIFY(reception.handleParameters("junk" + startCode + startCode + parametersPayload(sets)));
        QVERIFY(reception.formatDescription());
        QCOMPARE(reception.formatDescription()->codec(), codec);
        QCOMPARE(reception.formatDescription()->parameterSets(), sets);
        // In both codecs the SPS is second to last and the PPS last.
        QCOMPARE(*reception.sps(), sets[sets.size() - 2]);
        QCOMPARE(*reception.pps(), sets.last());
        // The same sets again change nothing.
        QVERIFY(!reception.handleParameters(parametersPayload(sets)));
    }

    // One set alone is combined with the other one kept from before.
    void oneSetIsCombinedWithTheStoredOther()
    {
        VideoReception reception;
        // An SPS alone has no PPS to pair with, so no format exists yet.
        QVERIFY(!reception.handleParameters(parametersPayload({h264[0]})));
        QVERIFY(!reception.formatDescription());
        QVERIFY(reception.handleParameters(parametersPayload({h264[1]})));
        QCOMPARE(reception.formatDescription()->parameterSets(), h264);
    }

    // HEVC sets without their VPS are tried as H.264, which fails: the old format stays.
    void hevcWithoutVpsKeepsTheOldFormat()
    {
        VideoReception reception;
        QVERIFY(reception.handleParameters(parametersPayload(h264)));
        // The HEVC SPS and PPS still replace the stored H.264 ones, even though no format could be
        // built from them.
        QVERIFY(!reception.handleParameters(parametersPayload({hevc[1], hevc[2]})));
        QCOMPARE(reception.formatDescription()->codec(), VideoCodec::h264);
        QCOMPARE(*reception.sps(), hevc[1]);
        // A VPS alone is combined with the HEVC sets stored before it.
        QVERIFY(reception.handleParameters(parametersPayload({hevc[0]})));
        QCOMPARE(reception.formatDescription()->codec(), VideoCodec::hevc);
    }

    void framesBeforeAnyFormatAreDropped()
    {
        VideoReception reception;
        // The time stays 0 because the format check comes before the time is read.
        QVERIFY(!reception.handleFrame(framePayload(5000, startCode + "\x65" "abc"), 10.0));
        QCOMPARE(reception.ptsMoiNhat(), quint64(0));
        QCOMPARE(reception.jitter().khungTruocLuc, 0.0);
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("accessUnit");
        const QByteArray time = framePayload(2500000, {});
        // Exactly 8 bytes is only a time, and the `<=` check rejects it.
        QTest::newRow("8 bytes") << time << QByteArray();
        QTest::newRow("one byte after the time") << time + "x" << QByteArray();
        // A body with three-byte start codes is expected to give no sample.
        QTest::newRow("three-byte codes") << time + QByteArray("\0\0\1\x65" "ab", 6) << QByteArray();
        // The junk before the first start code is dropped, and the 3-byte unit gets the length
        // prefix 0,0,0,3.
        QTest::newRow("junk first") << time + "junk" + startCode + "\x65" "ab" << QByteArray("\0\0\0\3\x65" "ab", 7);
        // A non-picture unit (0x06) stays in the access unit, in its place, with its own 2-byte
        // length.
        QTest::newRow("sets kept") << time + startCode + "\x06" "s" + startCode + "\x65" "a"
                                   << QByteArray("\0\0\0\2\x06" "s" "\0\0\0\2\x65" "a", 12);
    }

    void frames()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, accessUnit);
        VideoReception reception;
        reception.handleParameters(parametersPayload(h264));
        const auto frame = reception.handleFrame(payload, 42.0);
        QCOMPARE(bool(frame), !accessUnit.isEmpty());
        // The time is read whenever the payload is longer than 8 bytes, even when no sample comes
        // out.
        QCOMPARE(reception.ptsMoiNhat(), payload.size() > 8 ? quint64(2500000) : quint64(0));
        if (!frame) {
            QCOMPARE(reception.jitter().khungTruocLuc, 0.0);
            return;
        }
        QCOMPARE(frame->accessUnit, accessUnit);
        QCOMPARE(frame->format, *reception.formatDescription());
        QCOMPARE(frame->arrivedAt, 42.0);
        QCOMPARE(frame->capturedAt, 2.5);
        // khungTruocLuc takes the arrival time passed in, 42.0.
        QCOMPARE(reception.jitter().khungTruocLuc, 42.0);
    }

    // The encoder's own access units come out as they went in.
    void realFramesRoundTrip()
    {
        EncodedStream stream(VideoCodec::h264, 192, 128);
        VideoReception reception;
        for (int i = 0; i < 3; ++i) {
            const auto frame = stream.encode(i);
            // Parameters are handed in only when the encoded frame carries them.
            if (!frame->parameterSets.isEmpty())
                reception.handleParameters(testing::parametersPayload(*frame));
            const auto got = reception.handleFrame(framePayload(*frame), 1.0 + i * 0.033);
            QVERIFY(got);
            QCOMPARE(got->accessUnit, frame->data);
        }
        // Three frames, 0 to 2, leave the third frame's time: two frame durations.
        QCOMPARE(reception.ptsMoiNhat(), quint64(2 * EncodedStream::frameMicroseconds));
        // Arrivals 0.033 apart give a khoangKhungTB of 33.
        QVERIFY(qAbs(reception.jitter().khoangKhungTB - 33) < 1e-6);
    }

    void clearForgetsTheFormat()
    {
        VideoReception reception;
        reception.handleParameters(parametersPayload(h264));
        reception.clear();
        QVERIFY(!reception.sps() && !reception.pps() && !reception.formatDescription());
        // After clear, frames are dropped until parameters come again.
        QVERIFY(!reception.handleFrame(framePayload(1, startCode + "\x65" "a"), 1.0));
        // Because the format was forgotten, the same sets count as a change again.
        QVERIFY(reception.handleParameters(parametersPayload(h264)));
    }
};

QTEST_GUILESS_MAIN(VideoReceptionTest)
#include "video_reception_test.moc"
