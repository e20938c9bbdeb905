/*
 * Checks the NAL unit conversions against byte strings built by hand. Each data-driven test feeds
 * rows of input and expected output into one comparison, and the two helpers build the layouts
 * without using the code under test. Rows cover malformed lengths, junk and stray zeros,
 * three-byte codes and empty input.
 */
#include "platform/codec/nal_units.h"

#include "platform/codec/compression_types.h"

#include <QTest>

using ryn::NalUnits;
using ryn::VideoCodec;

namespace {

// Writes each length as four bytes, high byte first, so a 10-byte unit gets 00 00 00 0a.
QByteArray prefixed(const QList<QByteArray>& nals)
{
    QByteArray out;
    for (const QByteArray& nal : nals) {
        const auto n = quint32(nal.size());
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        out.append(nal);
    }
    return out;
}

QByteArray started(const QList<QByteArray>& nals)
{
    QByteArray out;
    // The size 4 is needed, because a plain literal would stop at its first zero byte.
    for (const QByteArray& nal : nals)
        out.append(QByteArray("\0\0\0\1", 4)).append(nal);
    return out;
}

} // namespace

class NalUnitsTest : public QObject {
    Q_OBJECT

private slots:
    void toStartCodes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray ten(10, 'a');
        QTest::newRow("two units") << prefixed({ten, "bc"}) << started({ten, "bc"});
        // Four zero bytes read as a zero length, which ends the walk.
        QTest::newRow("zero length ends it") << prefixed({ten}) + QByteArray(4, '\0') << started({ten});
        // The length 9 promises nine bytes but only xyz follow, so that unit is dropped.
        QTest::newRow("length past the end cuts") << prefixed({ten}) + QByteArray("\0\0\0\x09xyz", 7)
                                                  << started({ten});
        QTest::newRow("short length field") << prefixed({ten}) + QByteArray("\0\0", 2) << started({ten});
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void toStartCodes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(NalUnits::toStartCodes(input), expected);
    }

    void zeroLengthAfterOneUnitGivesFourteenBytes()
    {
        const QByteArray input = prefixed({QByteArray(10, 'n')}) + QByteArray(4, '\0');
        QCOMPARE(input.size(), 18);
        // The input is the 4-byte length, 10 bytes, and the 4-byte zero length, which makes 18.
        // The zero length is dropped and the remaining length becomes a code, which leaves 14.
        QCOMPARE(NalUnits::toStartCodes(input).size(), 14);
    }

    void forEachStartCoded_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("units");
        const QByteArray code("\0\0\0\1", 4);
        QTest::newRow("two units") << code + "ab" + code + "cde" << QList<QByteArray>{"ab", "cde"};
        QTest::newRow("junk before the first") << "junk" + code + "ab" << QList<QByteArray>{"ab"};
        // The first code's search finds the second right where its unit would begin, so the unit
        // between them is empty.
        QTest::newRow("adjacent codes") << code + code + "ab" << QList<QByteArray>{"", "ab"};
        QTest::newRow("code at the end") << code + "ab" + code << QList<QByteArray>{"ab"};
        QTest::newRow("only a code") << code << QList<QByteArray>{};
        // Without four-byte codes nothing is found, and all the bytes count as junk before a first
        // code.
        QTest::newRow("three-byte codes") << QByteArray("\0\0\1ab\0\0\1cd", 10) << QList<QByteArray>{};
        QTest::newRow("no code") << QByteArray("abc") << QList<QByteArray>{};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        // The 0 before the second code is kept, because only the three zeros right before the 1
        // belong to the code.
        QTest::newRow("zero before a code stays with the unit")
            << code + QByteArray("ab\0", 3) + code + "c" << QList<QByteArray>{QByteArray("ab\0", 3), "c"};
        // A 1 preceded by fewer than three zeros is no code, so these bytes stay one unit.
        QTest::newRow("ones inside") << code + QByteArray("\1\0\1\0\0\1", 6)
                                     << QList<QByteArray>{QByteArray("\1\0\1\0\0\1", 6)};
    }

    void forEachStartCoded()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, units);
        QList<QByteArray> got;
        NalUnits::forEachStartCoded(input, [&](QByteArrayView nal) { got.append(nal.toByteArray()); });
        QCOMPARE(got, units);
    }

    void toLengthPrefixed_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray ten(10, 'a');
        QTest::newRow("two units") << started({ten, "bc"}) << prefixed({ten, "bc"});
        QTest::newRow("junk first") << "xy" + started({ten}) << prefixed({ten});
        // `started` puts two codes in a row; `toLengthPrefixed` leaves out the empty unit between
        // them.
        QTest::newRow("empty unit left out") << started({"", ten}) << prefixed({ten});
        QTest::newRow("three-byte codes only") << QByteArray("\0\0\1ab", 5) << QByteArray();
    }

    void toLengthPrefixed()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(NalUnits::toLengthPrefixed(input), expected);
        // Converting back must match the start-coded form of the expected bytes, so the two
        // directions agree.
        QCOMPARE(NalUnits::toStartCodes(NalUnits::toLengthPrefixed(input)),
                 NalUnits::toStartCodes(expected));
    }

    void parameterSets_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("expected");
        // H.264: SEI 6, SPS 7, PPS 8, IDR 5. HEVC (type << 1): VPS 32, SPS 33, PPS 34, SEI 39.
        QTest::newRow("h264") << VideoCodec::h264 << prefixed({"\x67s", "\x68p", "\x06sei", "\x65idr"})
                              << QList<QByteArray>{"\x67s", "\x68p"};
        // HEVC keeps its type in bits 1..6, so 0x4e shifted right once is 39 (SEI), and that unit
        // is left out.
        QTest::newRow("hevc") << VideoCodec::hevc << prefixed({"\x40\x01v", "\x42\x01s", "\x44\x01p", "\x4e\x01sei"})
                              << QList<QByteArray>{"\x40\x01v", "\x42\x01s", "\x44\x01p"};
    }

    void parameterSets()
    {
        QFETCH(quint32, codec);
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, expected);
        QCOMPARE(NalUnits::parameterSets(input, codec), expected);
    }
};

QTEST_APPLESS_MAIN(NalUnitsTest)
#include "nal_units_test.moc"
