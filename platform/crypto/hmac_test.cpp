/*
 * Checks hmacSha256 with Qt's data-driven tests: the _data slot fills a table of key, message and
 * expected tag, and QTest runs hmacSha256 once for each row, fetching the columns by name.
 */
#include "platform/crypto/hmac.h"

#include <QTest>

using namespace ryn::crypto;

class HmacTest : public QObject {
    Q_OBJECT

private slots:
    // RFC 4231, test cases 1 and 2.
    void hmacSha256_data()
    {
        // These column names must match the QFETCH names in hmacSha256, which looks them up by
        // name.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("tag");
        // fromHex turns each expected tag into its 32 raw bytes, so QCOMPARE compares bytes, not
        // text.
        QTest::newRow("case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                << QByteArray::fromHex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                << QByteArray::fromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    }

    void hmacSha256()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, tag);
        QCOMPARE(ryn::crypto::hmacSha256(key, message), tag);
    }
};

QTEST_GUILESS_MAIN(HmacTest)
#include "hmac_test.moc"
