/*
 * Tests the raw DEFLATE wrappers: round trips over empty, tiny, compressible, random and large
 * input, refusal when deflate's room is too small, truncation at inflate's cap, and rejection of
 * broken streams. The noise is seeded, so every run compresses the same bytes.
 */
#include "platform/compression/raw_deflate.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ryn::compression;

namespace {

// 1 MiB, room enough for every small stream compressed here.
constexpr qsizetype roomy = 1 << 20;

// A repeated JSON record cut to `size` bytes; it compresses well.
QByteArray text(qsizetype size)
{
    QByteArray out;
    while (out.size() < size)
        out.append("{\"id\":\"org.example.app\",\"name\":\"Example\",\"active\":false},");
    out.truncate(size);
    return out;
}

// Seeded random words cut to `size` bytes; they barely compress.
QByteArray noise(qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(7).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

} // namespace

class RawDeflateTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("text") << text(100000);
        QTest::newRow("noise") << noise(5000);
        // Far more than the first room, so the output grows several times.
        QTest::newRow("zeros, 3 MiB") << QByteArray(3 << 20, '\0');
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        // Half as much again plus 1024 bytes leaves room for noise, which deflate cannot shrink
        // and stores with a little overhead.
        const auto packed = deflateRaw(data, 5, data.size() + data.size() / 2 + 1024);
        QVERIFY(packed);
        // 64 MiB is well above the largest row, 3 MiB, so the cap never cuts a round trip short.
        QCOMPARE(inflateRaw(*packed, 64 << 20), data);
    }

    void deflateWithoutRoomGivesNothing()
    {
        const QByteArray data = noise(1000);
        // Random bytes do not fit in one byte less than their own size.
        QVERIFY(!deflateRaw(data, 5, data.size() - 1));
        const auto fits = deflateRaw(text(1000), 5, 999);
        QVERIFY(fits);
        QVERIFY(fits->size() < 999);
        QCOMPARE(uchar(fits->at(0)) & 0x01, 1); // a single final block: raw, no zlib header
    }

    void inflateStopsAtTheCap()
    {
        const auto packed = deflateRaw(QByteArray(100000, 'a'), 5, roomy);
        QVERIFY(packed);
        // A cap below the output gives its first 1000 bytes, a cap equal to it gives all of it,
        // and a cap of 0 gives an empty result rather than nothing.
        QCOMPARE(*inflateRaw(*packed, 1000), QByteArray(1000, 'a'));
        QCOMPARE(*inflateRaw(*packed, 100000), QByteArray(100000, 'a'));
        QCOMPARE(*inflateRaw(*packed, 0), QByteArray());
    }

    void inflateRefusesBrokenStreams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        const QByteArray good = *deflateRaw(text(20000), 5, roomy);
        QByteArray damaged = good;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0xff);
        QTest::newRow("not deflate") << QByteArray::fromHex("ffffffff");
        QTest::newRow("zlib header") << QByteArray::fromHex("789c4b040000620062");
        // Half a good stream breaks off before its end.
        QTest::newRow("cut short") << good.first(good.size() / 2);
        QTest::newRow("damaged") << damaged;
        QTest::newRow("empty input") << QByteArray();
    }

    void inflateRefusesBrokenStreams()
    {
        QFETCH(QByteArray, stream);
        QVERIFY(!inflateRaw(stream, 1 << 20));
    }

    void bytesAfterTheStreamAreIgnored()
    {
        const QByteArray packed = *deflateRaw("hello", 5, roomy);
        // Bytes after the stream's end are left unread once inflate reports the end of the stream.
        QCOMPARE(*inflateRaw(packed + "trailing", roomy), QByteArray("hello"));
    }
};

QTEST_GUILESS_MAIN(RawDeflateTest)
#include "raw_deflate_test.moc"
