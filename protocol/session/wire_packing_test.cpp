/*
 * Tests the flag-byte packing of session payloads in three tables, each driving one checking slot.
 * The pack rows check which flag packForWire picks on each side of the 256-byte threshold and for
 * data that does not shrink, and each row also round-trips through unpackFromWire. The unpack rows
 * check which malformed or edge inputs unpackFromWire accepts or refuses. The limit rows check how
 * the inflate cap, and a caller's own cap, cut the output.
 */
#include "protocol/session/wire_packing.h"

#include "platform/compression/raw_deflate.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ryn;

namespace {

// Fills whole 32-bit words from a generator seeded with 11, so every run yields the same bytes;
// size 300 takes 75 words, and size 238 takes 60 words (240 bytes) and keeps the first 238. The
// exact compressed size asserted in oneByteShorterIsCompressed depends on this repeatability.
QByteArray noise(qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(11).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class WirePackingTest : public QObject {
    Q_OBJECT

private slots:
    void pack_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("empty") << QByteArray() << false;
        // Both zero rows straddle compressionThreshold: 255 zeros would compress well but are
        // below the threshold, while 256 zeros are at it and go deflated.
        QTest::newRow("255 zeros stay plain") << QByteArray(255, '\0') << false;
        QTest::newRow("256 zeros are compressed") << QByteArray(256, '\0') << true;
        QTest::newRow("300 random bytes do not shrink") << noise(300) << false;
        QTest::newRow("text") << QByteArray("{\"running\":[]}").repeated(100) << true;
    }

    void pack()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, compressed);
        const QByteArray packed = packForWire(data);
        QCOMPARE(packed.at(0), compressed ? WirePacking::deflatedFlag : WirePacking::plainFlag);
        // A compressed row must at least halve the data; long runs of zeros or repeated text
        // shrink far more than that.
        if (compressed)
            QVERIFY(packed.size() < data.size() / 2);
        else
            QCOMPARE(packed.sliced(1), data);
        QCOMPARE(unpackFromWire(packed), data);
    }

    // A compressed form only one byte shorter than the data still goes compressed.
    void oneByteShorterIsCompressed()
    {
        // 18 zeros plus 238 noise bytes make 256, exactly the threshold. The room passed is what
        // packForWire uses too: compressionRoom(256) = max(256 + 128 + 64, 1024) = 1024. The
        // deflated form is checked to be 255 bytes, one shorter than the data.
        const QByteArray data = QByteArray(18, '\0') + noise(238);
        const auto deflated = compression::deflateRaw(data, WirePacking::compressionLevel, 1024);
        QVERIFY(deflated);
        QCOMPARE(deflated->size(), data.size() - 1);
        const QByteArray packed = packForWire(data);
        QCOMPARE(packed, WirePacking::deflatedFlag + *deflated);
        QCOMPARE(unpackFromWire(packed), data);
    }

    void unpack_data()
    {
        QTest::addColumn<QByteArray>("packed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("nothing") << QByteArray() << false << QByteArray();
        QTest::newRow("plain flag alone") << hex("00") << true << QByteArray();
        // A deflated flag with an empty body is accepted as empty data, unlike a non-empty body
        // that inflates to nothing, which is refused.
        QTest::newRow("compressed flag alone") << hex("01") << true << QByteArray();
        QTest::newRow("plain") << hex("004142") << true << QByteArray("AB");
        QTest::newRow("unknown flag") << hex("0241") << false << QByteArray();
        QTest::newRow("flag ff") << hex("ff00") << false << QByteArray();
        QTest::newRow("not deflate") << hex("01ffffffff") << false << QByteArray();
        QTest::newRow("inflates to nothing") << hex("010300") << false << QByteArray();
        // 4000 'q' bytes pack deflated; dropping the last 3 bytes leaves a stream the row expects
        // to be refused.
        QTest::newRow("cut short") << packForWire(QByteArray(4000, 'q')).chopped(3) << false << QByteArray();
    }

    void unpack()
    {
        QFETCH(QByteArray, packed);
        QFETCH(bool, valid);
        QFETCH(QByteArray, data);
        const auto unpacked = unpackFromWire(packed);
        QCOMPARE(unpacked.has_value(), valid);
        if (valid)
            QCOMPARE(*unpacked, data);
    }

    // The largest data round-trips; a body that would inflate past the limit, or past the
    // caller's own, stops there.
    void limit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("cap");
        QTest::addColumn<qsizetype>("unpacked");
        // maxUnpacked is 64 << 20 = 67108864 bytes. A caller's cap above it is clamped by
        // std::min, so the last row also stops at the limit.
        const qsizetype most = WirePacking::maxUnpacked;
        QTest::newRow("at the limit") << most << most << most;
        QTest::newRow("past the limit") << most + 4096 << most << most;
        QTest::newRow("past the caller's") << most << qsizetype(1000) << qsizetype(1000);
        QTest::newRow("a caller's above the limit") << most + 4096 << most * 2 << most;
    }

    void limit()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, cap);
        QFETCH(qsizetype, unpacked);
        QByteArray data(size, 'z');
        // A different last byte lets the prefix check tell a full result from a cut one: at the
        // limit the 'e' must come back, and past it the result ends in 'z'.
        data[size - 1] = 'e';
        const QByteArray packed = packForWire(data);
        // A run of one byte always packs deflated, so every row exercises the inflate path and its
        // cap.
        QCOMPARE(packed.at(0), WirePacking::deflatedFlag);
        const auto result = unpackFromWire(packed, cap);
        QVERIFY(result);
        QCOMPARE(result->size(), unpacked);
        QVERIFY(QByteArrayView(*result) == QByteArrayView(data).first(unpacked));
    }
};

QTEST_GUILESS_MAIN(WirePackingTest)
#include "wire_packing_test.moc"
