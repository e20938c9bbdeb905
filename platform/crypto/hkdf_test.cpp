/*
 * Checks hkdfSha256 against the SHA-256 cases of RFC 5869; each row's expected output also sets
 * the length requested.
 */
#include "platform/crypto/hkdf.h"

#include <QTest>

using namespace ryn::crypto;

namespace {

// Counts up from `from`, so run(0xf0, 10) gives f0 through f9.
QByteArray run(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

} // namespace

class HkdfTest : public QObject {
    Q_OBJECT

private slots:
    // RFC 5869, the SHA-256 cases 1 to 3.
    void hkdfSha256_data()
    {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("okm");
        QTest::newRow("basic") << QByteArray(22, '\x0b') << run(0x00, 13) << run(0xf0, 10)
                               << QByteArray::fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                                                      "34007208d5b887185865");
        // Each input is 80 bytes counted from its own start, and run(0xb0, 80) ends at ff without
        // wrapping.
        QTest::newRow("longer inputs and outputs")
            << run(0x00, 80) << run(0x60, 80) << run(0xb0, 80)
            << QByteArray::fromHex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
                                   "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
                                   "cc30c58179ec3e87c14c01d5c1f3434f1d87");
        // An empty salt and info take the path in hkdfSha256 that leaves those parameters out.
        QTest::newRow("empty salt and info")
            << QByteArray(22, '\x0b') << QByteArray() << QByteArray()
            << QByteArray::fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                                   "9d201395faa4b61a96c8");
    }

    void hkdfSha256()
    {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, okm);
        // The lengths requested are 42, 82 and 42 bytes, so output spanning several 32-byte blocks
        // is tested; 82 bytes needs three blocks.
        QCOMPARE(ryn::crypto::hkdfSha256(ikm, salt, info, okm.size()), okm);
    }
};

QTEST_GUILESS_MAIN(HkdfTest)
#include "hkdf_test.moc"
