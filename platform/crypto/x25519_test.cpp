/*
 * Tests X25519PrivateKey with published vectors and with its own keys. Data-driven rows turn a raw
 * scalar and a peer u-coordinate into an expected secret. Further rows check that bad peer keys
 * are refused, and two freshly generated keys must derive the same secret. Every key comes from
 * fromRaw or generate, and sharedSecret is the only agreement path exercised.
 */
#include "platform/crypto/x25519.h"

#include <QTest>

using namespace ryn::crypto;

class X25519Test : public QObject {
    Q_OBJECT

private slots:
    // RFC 7748, section 5.2 (single scalar multiplications) and section 6.1 (Diffie-Hellman).
    void x25519_data()
    {
        QTest::addColumn<QByteArray>("scalar");
        QTest::addColumn<QByteArray>("u");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("5.2 first") << QByteArray::fromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4")
                                   << QByteArray::fromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")
                                   << QByteArray::fromHex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
        QTest::newRow("5.2 second") << QByteArray::fromHex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d")
                                    << QByteArray::fromHex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")
                                    << QByteArray::fromHex("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
        // The two Diffie-Hellman rows each pair one side's scalar with the other side's public key
        // and expect one shared result, so agreement is checked in both directions.
        QTest::newRow("6.1 Alice with Bob's key")
            << QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")
            << QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f")
            << QByteArray::fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        QTest::newRow("6.1 Bob with Alice's key")
            << QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb")
            << QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")
            << QByteArray::fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    }

    void x25519()
    {
        QFETCH(QByteArray, scalar);
        QFETCH(QByteArray, u);
        QFETCH(QByteArray, result);
        // fromRaw can refuse a scalar, so the key is verified before it is used.
        const auto key = X25519PrivateKey::fromRaw(scalar);
        QVERIFY(key);
        const auto secret = key->sharedSecret(u);
        QVERIFY(secret);
        QCOMPARE(*secret, result);
    }

    void x25519PublicKeysOfSection6()
    {
        const auto alice = X25519PrivateKey::fromRaw(
            QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
        QVERIFY(alice);
        // The public key of the first Diffie-Hellman scalar must equal the u of the last row,
        // which ties the two Diffie-Hellman rows to each other.
        QCOMPARE(alice->publicKey(),
                 QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    }

    // Low-order points give an all-zero secret; a wrong size is no key at all.
    void x25519RefusesBadPeerKeys_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::newRow("all zero") << QByteArray(32, '\0');
        // One byte 01 followed by zeros: the first byte is the lowest, so this is u = 1.
        QTest::newRow("one") << QByteArray::fromHex("01") + QByteArray(31, '\0');
        QTest::newRow("order 8") << QByteArray::fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
        QTest::newRow("p - 1") << QByteArray::fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
        // One byte short, one byte over, and no bytes at all; these must be refused whatever the
        // bytes hold.
        QTest::newRow("31 bytes") << QByteArray(31, '\x09');
        QTest::newRow("33 bytes") << QByteArray(33, '\x09');
        QTest::newRow("empty") << QByteArray();
    }

    void x25519RefusesBadPeerKeys()
    {
        QFETCH(QByteArray, peer);
        // A freshly generated key is used for our side, so each row tests only the peer bytes.
        QVERIFY(!X25519PrivateKey::generate().sharedSecret(peer));
    }

    void x25519FreshKeysAgree()
    {
        const auto a = X25519PrivateKey::generate();
        const auto b = X25519PrivateKey::generate();
        // Each side uses the other side's publicKey, and both results must be the same 32 bytes.
        const auto ab = a.sharedSecret(b.publicKey());
        QVERIFY(ab);
        QCOMPARE(ab->size(), 32);
        QCOMPARE(*ab, *b.sharedSecret(a.publicKey()));
        // A wrong-sized scalar is refused by fromRaw too, not only a wrong-sized peer key.
        QVERIFY(!X25519PrivateKey::fromRaw(QByteArray(31, 'k')));
    }
};

QTEST_GUILESS_MAIN(X25519Test)
#include "x25519_test.moc"
