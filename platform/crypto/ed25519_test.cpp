/*
 * Checks Ed25519 against RFC 8032 vectors: a key rebuilt from the secret must export that secret,
 * the listed public key and the listed signature, and the signature must verify. Each vector must
 * then fail after one change to the message, the signature or a length, and freshly generated keys
 * must sign and verify in a round trip.
 */
#include "platform/crypto/ed25519.h"

#include <QTest>

using namespace ryn::crypto;

class Ed25519Test : public QObject {
    Q_OBJECT

private slots:
    // RFC 8032, section 7.1.
    void ed25519_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        // Test 1 signs the empty message, so a zero-length input reaches EVP_DigestSign.
        QTest::newRow("test 1") << QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
                                << QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
                                << QByteArray()
                                << QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                                       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        QTest::newRow("test 2") << QByteArray::fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
                                << QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
                                << QByteArray::fromHex("72")
                                << QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                                       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
        QTest::newRow("test 3") << QByteArray::fromHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
                                << QByteArray::fromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025")
                                << QByteArray::fromHex("af82")
                                << QByteArray::fromHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                                                       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
    }

    void ed25519()
    {
        QFETCH(QByteArray, secret);
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        const auto key = Ed25519PrivateKey::fromRaw(secret);
        QVERIFY(key);
        QCOMPARE(key->raw(), secret);
        QCOMPARE(key->publicKey(), publicKey);
        // Ed25519 signing is deterministic, so this must reproduce the vector byte for byte.
        QCOMPARE(key->sign(message), signature);
        QVERIFY(ed25519Verify(publicKey, message, signature));

        // Appending one byte changes the message, so the old signature must no longer match.
        QByteArray changed = message + "x";
        QVERIFY(!ed25519Verify(publicKey, changed, signature));
        changed = signature;
        // Flipping one bit in the signature's eleventh byte must also fail.
        changed[10] = char(changed[10] ^ 1);
        QVERIFY(!ed25519Verify(publicKey, message, changed));
        // A 63-byte signature and a 31-byte key are both refused by size checks before any
        // verification runs.
        QVERIFY(!ed25519Verify(publicKey, message, signature.chopped(1)));
        QVERIFY(!ed25519Verify(publicKey.chopped(1), message, signature));
    }

    void ed25519RefusesWrongSizesAndNonPoints()
    {
        QVERIFY(!Ed25519PrivateKey::fromRaw(QByteArray(31, 'k')));
        QVERIFY(!Ed25519PrivateKey::fromRaw(QByteArray(33, 'k')));
        const auto key = Ed25519PrivateKey::generate();
        // A fresh key's signature must verify under that key's own exported public key.
        const QByteArray signature = key.sign("m");
        QVERIFY(ed25519Verify(key.publicKey(), "m", signature));
        // y = 2 is not the y-coordinate of any point on the curve.
        QVERIFY(!ed25519Verify(QByteArray::fromHex("02") + QByteArray(31, '\0'), "m", signature));
        // Two generated keys must differ.
        QVERIFY(Ed25519PrivateKey::generate().publicKey() != key.publicKey());
    }
};

QTEST_GUILESS_MAIN(Ed25519Test)
#include "ed25519_test.moc"
