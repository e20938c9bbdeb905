/*
 * Checks sha256 against fixed digests for four inputs, ranging from empty to a million bytes.
 */
#include "platform/crypto/hash.h"

#include <QTest>

using namespace ryn::crypto;

class HashTest : public QObject {
    Q_OBJECT

private slots:
    // FIPS 180-2 examples.
    void sha256_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray()
                               << QByteArray::fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray::fromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // The 56-byte message needs one padding byte and eight length bytes, 65 bytes in all, so
        // it spans two 64-byte blocks.
        QTest::newRow("two blocks")
            << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
            << QByteArray::fromHex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        // A million bytes are hashed in a single call.
        QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                     << QByteArray::fromHex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }

    void sha256()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, digest);
        // The namespace qualifier is needed because inside the class the slot named sha256 hides
        // the free function.
        QCOMPARE(ryn::crypto::sha256(message), digest);
    }
};

QTEST_GUILESS_MAIN(HashTest)
#include "hash_test.moc"
