/*
 * Tests ChaChaPoly against the RFC 8439 AEAD example and by round trips: the plaintext sealed in
 * pieces, the example opened, changed inputs refused, and an empty message. The 114-byte example
 * takes seal's copy-together path, and the 10000-byte message, being over 4096 bytes, takes the
 * 128-byte stride path, so both ways of feeding the cipher are tested.
 */
#include "platform/crypto/chacha_poly.h"

#include <QTest>

#include <cstring>

using namespace ryn::crypto;

namespace {

// RFC 8439, section 2.8.2.
const QByteArray plaintext = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                             "future, sunscreen would be it.";
const QByteArray aad = QByteArray::fromHex("50515253c0c1c2c3c4c5c6c7");
const QByteArray keyBytes = QByteArray::fromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const QByteArray nonceBytes = QByteArray::fromHex("070000004041424344454647");
const QByteArray ciphertext = QByteArray::fromHex(
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
    "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
    "3ff4def08e4b7a9de576d26586cec64b6116");
const QByteArray tag = QByteArray::fromHex("1ae10b594f09e26a7e902ecbd0600691");

// Copies the first 12 bytes, so the bytes given must hold at least that many.
ChaChaPoly::Nonce nonceOf(const QByteArray& bytes)
{
    ChaChaPoly::Nonce nonce;
    std::memcpy(nonce.data(), bytes.constData(), nonce.size());
    return nonce;
}

} // namespace

class ChaChaPolyTest : public QObject {
    Q_OBJECT

    const SymmetricKey key_ = *SymmetricKey::fromBytes(keyBytes);
    const ChaChaPoly::Nonce nonce_ = nonceOf(nonceBytes);

private slots:
    // Sealing in pieces of any size gives the bytes of sealing the whole.
    void sealMatchesTheRfc_data()
    {
        QTest::addColumn<int>("firstCut");
        QTest::addColumn<int>("secondCut");
        // Each row cuts the 114-byte text into three pieces: first(firstCut), the bytes up to
        // secondCut, and the rest. "uneven" gives 5, 72 and 37 bytes, and "whole" leaves the first
        // two pieces empty.
        QTest::newRow("whole") << 0 << 0;
        QTest::newRow("one byte, then a block boundary") << 1 << 64;
        QTest::newRow("uneven") << 5 << 77;
        // Cuts at 0 and 114 put the whole text in the middle piece, with empty pieces on either
        // side that seal's update skips.
        QTest::newRow("everything in the last piece") << 0 << 114;
    }

    void sealMatchesTheRfc()
    {
        QFETCH(int, firstCut);
        QFETCH(int, secondCut);
        const QByteArrayView all(plaintext);
        QByteArray out(plaintext.size(), '\0');
        QByteArray outTag(ChaChaPoly::tagSize, '\0');
        QVERIFY(ChaChaPoly::seal(key_, nonce_, aad,
                                 {all.first(firstCut), all.sliced(firstCut, secondCut - firstCut), all.sliced(secondCut)},
                                 out.data(), outTag.data()));
        QCOMPARE(out, ciphertext);
        QCOMPARE(outTag, tag);
    }

    // Long messages are fed to the cipher in runs of their own making: every cut must seal alike.
    void longMessagesSealAlikeWhereverCut_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        // Cuts are offsets into the message; "frame header first" gives a 5-byte piece and a
        // 9995-byte one, which is the shape the stride stage is built for.
        QTest::newRow("whole") << QList<int>{};
        QTest::newRow("frame header first") << QList<int>{5};
        QTest::newRow("at the stride") << QList<int>{128};
        QTest::newRow("around the stride") << QList<int>{127, 129, 255};
        QTest::newRow("many small") << QList<int>{1, 2, 3, 200, 201, 4000};
        QTest::newRow("last byte alone") << QList<int>{9999};
    }

    void longMessagesSealAlikeWhereverCut()
    {
        QFETCH(QList<int>, cuts);
        QByteArray message(10000, Qt::Uninitialized);
        for (qsizetype i = 0; i < message.size(); ++i)
            message[i] = char(i * 7 + i / 256);
        const QByteArrayView all(message);
        // The initializer list takes at most seven parts; unused ones are empty.
        std::array<QByteArrayView, 7> parts;
        int from = 0;
        for (qsizetype i = 0; i < cuts.size(); ++i) {
            parts[i] = all.sliced(from, cuts[i] - from);
            from = cuts[i];
        }
        // The slot after the last cut takes the tail; with six cuts that is slot six, the last one
        // in the array.
        parts[cuts.size()] = all.sliced(from);
        QByteArray sealed(message.size(), '\0');
        QByteArray sealedTag(ChaChaPoly::tagSize, '\0');
        QVERIFY(ChaChaPoly::seal(key_, nonce_, {}, {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]},
                                 sealed.data(), sealedTag.data()));
        QByteArray opened(message.size(), '\0');
        // Open decrypts the whole ciphertext in one run, so any output the Feeder wrote out of
        // order would either fail the tag or change the text.
        QVERIFY(ChaChaPoly::open(key_, nonce_, {}, sealed, sealedTag, opened.data()));
        QCOMPARE(opened, message);
    }

    void openMatchesTheRfc()
    {
        QByteArray out(ciphertext.size(), '\0');
        QVERIFY(ChaChaPoly::open(key_, nonce_, aad, ciphertext, tag, out.data()));
        QCOMPARE(out, plaintext);
    }

    void openRefusesAnyChange_data()
    {
        QTest::addColumn<QByteArray>("changedAad");
        QTest::addColumn<QByteArray>("changedNonce");
        QTest::addColumn<QByteArray>("changedCiphertext");
        QTest::addColumn<QByteArray>("changedTag");
        const auto flip = [](QByteArray bytes, int at) {
            bytes[at] = char(bytes[at] ^ 0x01);
            return bytes;
        };
        QTest::newRow("ciphertext") << aad << nonceBytes << flip(ciphertext, 40) << tag;
        QTest::newRow("tag") << aad << nonceBytes << ciphertext << flip(tag, 15);
        // A 15-byte tag is refused by open's size check before the cipher runs.
        QTest::newRow("short tag") << aad << nonceBytes << ciphertext << tag.chopped(1);
        QTest::newRow("associated data") << flip(aad, 0) << nonceBytes << ciphertext << tag;
        // Dropping the associated data by itself must also fail, because the tag covers it.
        QTest::newRow("no associated data") << QByteArray() << nonceBytes << ciphertext << tag;
        QTest::newRow("nonce") << aad << flip(nonceBytes, 11) << ciphertext << tag;
        // With one byte missing, the rest still decrypts, but the tag no longer matches.
        QTest::newRow("cut short") << aad << nonceBytes << ciphertext.chopped(1) << tag;
    }

    void openRefusesAnyChange()
    {
        QFETCH(QByteArray, changedAad);
        QFETCH(QByteArray, changedNonce);
        QFETCH(QByteArray, changedCiphertext);
        QFETCH(QByteArray, changedTag);
        QByteArray out(changedCiphertext.size(), '\0');
        QVERIFY(!ChaChaPoly::open(key_, nonceOf(changedNonce), changedAad, changedCiphertext, changedTag, out.data()));
        // A failure leaves the context fit for the next message.
        QByteArray again(ciphertext.size(), '\0');
        QVERIFY(ChaChaPoly::open(key_, nonce_, aad, ciphertext, tag, again.data()));
    }

    void emptyPlaintextStillHasATag()
    {
        QByteArray outTag(ChaChaPoly::tagSize, '\0');
        // A null output is allowed here because the only piece is empty and update skips it, yet a
        // 16-byte tag still comes out.
        QVERIFY(ChaChaPoly::seal(key_, nonce_, {}, {QByteArrayView()}, nullptr, outTag.data()));
        QVERIFY(ChaChaPoly::open(key_, nonce_, {}, {}, outTag, nullptr));
        // A tag of zeros put in place of the real one is refused even when there is nothing to
        // decrypt.
        QVERIFY(!ChaChaPoly::open(key_, nonce_, {}, {}, QByteArray(ChaChaPoly::tagSize, '\0'), nullptr));
    }

    void keysAreExactly32Bytes()
    {
        QVERIFY(!SymmetricKey::fromBytes(QByteArray(31, 'k')));
        QVERIFY(!SymmetricKey::fromBytes(QByteArray(33, 'k')));
        QCOMPARE(SymmetricKey::fromBytes(keyBytes)->view(), QByteArrayView(keyBytes));
    }
};

QTEST_GUILESS_MAIN(ChaChaPolyTest)
#include "chacha_poly_test.moc"
