/*
 * Checks VideoFormat against parameter sets from a real encoder. initTestCase encodes one frame
 * per codec and keeps its sets, and the record tests then read the avcC and hvcC layouts byte by
 * byte. refusals feeds in sets that must be turned down, and equality checks that formats compare
 * by codec and sets. Every test after initTestCase indexes h264Sets and hevcSets directly, so it
 * relies on the size checks made there.
 */
#include "platform/codec/video_format.h"

#include "platform/codec/compression_types.h"
#include "platform/codec/testing/encoded_stream.h"

#include <QTest>

using namespace ryn;
using testing::formatOf;

namespace {

// Encodes frame 0 of a 320 by 240 stream and returns the parameter sets that came with it. The
// list is empty when the stream did not open or the frame failed, and the size checks in
// initTestCase then report it.
QList<QByteArray> parameterSetsOf(quint32 codec)
{
    testing::EncodedStream stream(codec, 320, 240);
    if (!stream.isOpen())
        return {};
    const auto frame = stream.encode(0);
    return frame ? frame->parameterSets : QList<QByteArray>{};
}

// Reads a big-endian 16-bit value from `at` and `at + 1`, the way the configuration records store
// counts and lengths; both bytes must lie inside `bytes`.
quint16 u16At(const QByteArray& bytes, qsizetype at) { return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1])); }

} // namespace

class VideoFormatTest : public QObject {
    Q_OBJECT

    QList<QByteArray> h264Sets;
    QList<QByteArray> hevcSets;

private slots:
    void initTestCase()
    {
        h264Sets = parameterSetsOf(VideoCodec::h264);
        hevcSets = parameterSetsOf(VideoCodec::hevc);
        // Two sets for H.264 (SPS, PPS) and three for HEVC (VPS, SPS, PPS).
        QCOMPARE(h264Sets.size(), 2);
        QCOMPARE(hevcSets.size(), 3);
    }

    void h264Record()
    {
        const auto format = formatOf(h264Sets);
        QVERIFY(format);
        QCOMPARE(format->codec(), VideoCodec::h264);
        QCOMPARE(format->parameterSets(), h264Sets);
        const QByteArray record = format->decoderConfiguration();
        const QByteArray& sps = h264Sets[0];
        const QByteArray& pps = h264Sets[1];
        QCOMPARE(record[0], char(1));
        // Bytes 1 to 3 of the record are copied from bytes 1 to 3 of the SPS, the three bytes
        // after its one-byte NAL header.
        QCOMPARE(record.mid(1, 3), sps.mid(1, 3));
        QCOMPARE(quint8(record[4]) & 3, 3); // 4-byte lengths
        QCOMPARE(quint8(record[5]) & 0x1f, 1);
        // The SPS length sits at 6 and its bytes start at 8, so the PPS count is at 8 + SPS size;
        // a 20-byte SPS, for example, puts the PPS count at 28, its length at 29 and its bytes
        // from 31 to the record's end.
        QCOMPARE(u16At(record, 6), quint16(sps.size()));
        QCOMPARE(record.mid(8, sps.size()), sps);
        const qsizetype at = 8 + sps.size();
        QCOMPARE(record[at], char(1));
        QCOMPARE(u16At(record, at + 1), quint16(pps.size()));
        QCOMPARE(record.mid(at + 3), pps);
    }

    void hevcRecord()
    {
        const auto format = formatOf(hevcSets);
        QVERIFY(format);
        QCOMPARE(format->codec(), VideoCodec::hevc);
        const QByteArray record = format->decoderConfiguration();
        QCOMPARE(record[0], char(1));
        QCOMPARE(record[1] & 0x1f, char(1)); // Main profile
        QCOMPARE(quint8(record[21]) & 3, 3);  // 4-byte lengths
        QCOMPARE(record[22], char(3));
        qsizetype at = 23;
        for (const QByteArray& set : hevcSets) {
            // Each array holds one set: a byte whose low six bits are the NAL unit type from bits
            // 1 to 6 of the set's first byte, a count of 1, the length and then the bytes, so an
            // array takes 5 bytes more than its set.
            QCOMPARE(quint8(record[at]) & 0x3f, (quint8(set[0]) >> 1) & 0x3f);
            QCOMPARE(u16At(record, at + 1), quint16(1));
            QCOMPARE(u16At(record, at + 3), quint16(set.size()));
            QCOMPARE(record.mid(at + 5, set.size()), set);
            at += 5 + set.size();
        }
        // The arrays end exactly where the record ends, with nothing after the last set.
        QCOMPARE(at, record.size());
    }

    // Sets of the wrong kind, in the wrong order, empty or damaged give no format.
    void refusals()
    {
        const QByteArray& sps = h264Sets[0];
        const QByteArray& pps = h264Sets[1];
        QVERIFY(!VideoFormat::fromH264ParameterSets(pps, sps));
        QVERIFY(!VideoFormat::fromH264ParameterSets(hevcSets[1], hevcSets[2]));
        QVERIFY(!VideoFormat::fromH264ParameterSets({}, pps));
        // An SPS of three bytes lacks byte 3, the last one the record copies.
        QVERIFY(!VideoFormat::fromH264ParameterSets(sps.left(3), pps));
        QVERIFY(!VideoFormat::fromH264ParameterSets(sps, {}));
        QVERIFY(!VideoFormat::fromH264ParameterSets(QByteArray(1, char(0x80)) + sps.mid(1), pps));
        // More than 65535 bytes, so its length no longer fits the record's 16-bit field.
        QVERIFY(!VideoFormat::fromH264ParameterSets(sps + QByteArray(65536, 'x'), pps));
        QVERIFY(!VideoFormat::fromHevcParameterSets(hevcSets[1], hevcSets[0], hevcSets[2]));
        // An H.264 SPS in the place of the VPS.
        QVERIFY(!VideoFormat::fromHevcParameterSets(sps, hevcSets[1], hevcSets[2]));
        QVERIFY(!VideoFormat::fromHevcParameterSets(hevcSets[0], hevcSets[1].left(8), hevcSets[2]));
    }

    void equality()
    {
        QCOMPARE(*formatOf(h264Sets), *formatOf(h264Sets));
        QVERIFY(*formatOf(h264Sets) != *formatOf(hevcSets));
        QList<QByteArray> other = h264Sets;
        // One byte more in the PPS is enough to make the formats differ.
        other[1].append('\x80');
        QVERIFY(*formatOf(h264Sets) != *formatOf(other));
    }
};

QTEST_GUILESS_MAIN(VideoFormatTest)
#include "video_format_test.moc"
