/*
 * Qt tests of StreamSecurity's greeting, sealing and pin checks. Fixed keys and expected byte
 * strings check the wire format byte for byte, so any change to the layout in signHostHello or
 * sealFrame shows up as a mismatch. Round trips, tampered rows and seeded noise check that
 * verification and open refuse altered input with the expected Failure. The pin tests write one
 * pin into a UserDefaults file inside a temporary directory owned by the test object. They then
 * check each result, and check that no new pin was written.
 */
#include "protocol/session/stream_security.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using crypto::Ed25519PrivateKey;
using crypto::SymmetricKey;
using Failure = StreamSecurity::Failure;
using PinnedKey = StreamSecurity::PinnedKey;

// Registered so that data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(std::optional<StreamSecurity::Failure>)
Q_DECLARE_METATYPE(StreamSecurity::PinnedKey)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Fixed inputs whose greeting a second implementation of the layout computed independently.
const Ed25519PrivateKey identity =
    *Ed25519PrivateKey::fromRaw(hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f"));
// 32 bytes, matching challengeSize, so signHostHello accepts it.
const QByteArray challenge = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// 32 bytes; signHostHello checks only the length of the ephemeral key, not whether it is a valid
// agreement key.
const QByteArray ephPub = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
// The expected greeting for identity, challenge, ephPub and tag 4660. Any change to field order,
// offsets, label or version changes these 163 bytes.
const QByteArray knownHello = hex(
    "02000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f12348520f0098930a754748b7ddcb43ef7"
    "5a0dbf3a0d26381af4eba4a98eaa9b4e6ad75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a42"
    "61b64d6ee6f2a020cc5189cfdca9fc4b06159af9679058359539c5dabc51ff765b6b68d5a02a5c67fca5579cc38485215538"
    "f03db8ea945d5cb86034a9350c");
// A fixed 32-byte key for the sealed-frame and open tests.
const SymmetricKey hostToViewer =
    *SymmetricKey::fromBytes(hex("88a34db5fd6209d9fb359eb3423ae1dc2fd84314a77b5927de64f86fb2fe5ad7"));
// The expected encrypted frame for a hello message carrying {"w":1}, sealed under hostToViewer
// with counter 1.
const QByteArray knownSealedHello =
    hex("00000025170000000000000001928e2f533e59b6167c523aefc10912e25086b7147222452e0ace8766");

// Deterministic bytes for a seed. It fills whole 32-bit words, rounding up, and keeps only size
// bytes: 25 bytes uses 7 words (28 bytes) and drops 3.
QByteArray noise(qsizetype size, quint32 seed)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

} // namespace

class StreamSecurityTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

private slots:
    // 4660 is 0x1234, and the greeting must round-trip through verifyHostHello with every field
    // intact.
    void helloHasTheFixedBytes()
    {
        const auto hello = StreamSecurity::signHostHello(challenge, 4660, ephPub, identity);
        QVERIFY(hello);
        QCOMPARE(*hello, knownHello);
        const auto verified = StreamSecurity::verifyHostHello(*hello);
        QVERIFY(verified);
        QCOMPARE(verified->challenge, challenge);
        QCOMPARE(verified->tag, 4660);
        QCOMPARE(verified->ephPub, ephPub);
        QCOMPARE(verified->idPub, identity.publicKey());
    }

    void signRefusesWrongSizes_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QByteArray>("ephPub");
        // Each row is one byte off a 32-byte field, on either side.
        QTest::newRow("31-byte challenge") << challenge.chopped(1) << ephPub;
        QTest::newRow("33-byte challenge") << challenge + "x" << ephPub;
        QTest::newRow("31-byte key") << challenge << ephPub.chopped(1);
        QTest::newRow("33-byte key") << challenge << ephPub + "x";
    }

    void signRefusesWrongSizes()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, ephPub);
        QVERIFY(!StreamSecurity::signHostHello(challenge, 1, ephPub, identity));
    }

    void tagTravelsAsItsLow16Bits_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("read");
        QTest::newRow("4660") << 4660 << hex("1234") << 4660;
        // 70000 is 0x11170. Only 0x1170 = 4464 is written, which equals 70000 % 65536.
        QTest::newRow("70,000") << 70000 << hex("1170") << 70000 % 65536;
        QTest::newRow("0") << 0 << hex("0000") << 0;
        QTest::newRow("65,535") << 65535 << hex("ffff") << 65535;
    }

    void tagTravelsAsItsLow16Bits()
    {
        QFETCH(int, tag);
        QFETCH(QByteArray, wire);
        QFETCH(int, read);
        const auto hello = StreamSecurity::signHostHello(challenge, tag, ephPub, identity);
        QVERIFY(hello);
        // Offset 33 follows the version byte and the 32-byte challenge.
        QCOMPARE(hello->sliced(33, 2), wire);
        QCOMPARE(StreamSecurity::verifyHostHello(*hello)->tag, read);
    }

    void verifyRefusesBadGreetings_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        QByteArray version1 = knownHello;
        version1[0] = 0x01;
        QTest::newRow("valid") << knownHello << true;
        // Bytes after the 163rd are ignored, so this still verifies.
        QTest::newRow("164 bytes") << knownHello + "x" << true;
        QTest::newRow("162 bytes") << knownHello.chopped(1) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("version 1") << version1 << false;
        // The version and length are right but the content is random, so only the signature check
        // can reject it.
        QTest::newRow("noise") << '\x02' + noise(162, 1) << false;
        // Keeps the length at 163 (67 + 1 + 31 + 64) and replaces only the identity key field, so
        // the rejection comes from the key bytes, not the size.
        QTest::newRow("identity key not a point")
            << knownHello.first(67) + hex("02") + QByteArray(31, '\0') + knownHello.sliced(99) << false;
    }

    void verifyRefusesBadGreetings()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        QCOMPARE(StreamSecurity::verifyHostHello(payload).has_value(), valid);
    }

    void verifyRefusesAnyChangedByte()
    {
        for (qsizetype at = 0; at < StreamSecurity::helloSize; ++at) {
            QByteArray changed = knownHello;
            // Flips one bit at each offset in turn. Offset 0 fails the version check, 1 to 98 are
            // covered by the signature, and 99 to 162 are the signature itself.
            changed[at] = char(changed[at] ^ 0x40);
            QVERIFY2(!StreamSecurity::verifyHostHello(changed), qPrintable(QString::number(at)));
        }
    }

    void sealedFrameHasTheFixedBytes()
    {
        const auto frame = StreamSecurity::sealFrame(StreamMessage::hello, "{\"w\":1}", hostToViewer, 1);
        QVERIFY(frame);
        // Fixes the complete frame: outer header, counter, sealed inner message and tag.
        QCOMPARE(*frame, knownSealedHello);
        // The same bytes as framing, sealing and framing again.
        const auto sealed = StreamSecurity::seal(StreamMessage::encodeFrame(StreamMessage::hello, "{\"w\":1}"),
                                                 hostToViewer, 1);
        QVERIFY(sealed);
        // The one-buffer build must match framing, sealing and framing again.
        QCOMPARE(*frame, StreamMessage::encodeFrame(StreamMessage::encrypted, *sealed));
        // A payload in two pieces is sealed as the joined payload.
        QCOMPARE(StreamSecurity::sealFrame(StreamMessage::hello, "{\"w\"", ":1}", hostToViewer, 1), frame);
    }

    void sealAndOpen_data()
    {
        QTest::addColumn<quint64>("counter");
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QByteArray>("prefix");
        // The prefix column is the counter in big-endian, which forms the first 8 bytes of every
        // sealed payload.
        QTest::newRow("counter 1") << quint64(1) << QByteArray("x") << hex("0000000000000001");
        // The highest counter must survive the round trip unchanged.
        QTest::newRow("largest counter") << ~quint64(0) << QByteArray("abc") << hex("ffffffffffffffff");
        // A large plaintext checks that the tag is still placed after 65536 bytes of ciphertext.
        QTest::newRow("64 KiB") << quint64(0x0102030405060708) << noise(65536, 2) << hex("0102030405060708");
    }

    void sealAndOpen()
    {
        QFETCH(quint64, counter);
        QFETCH(QByteArray, plaintext);
        QFETCH(QByteArray, prefix);
        const auto sealed = StreamSecurity::seal(plaintext, hostToViewer, counter);
        QVERIFY(sealed);
        // 8 counter bytes, ciphertext as long as the plaintext, and 16 tag bytes.
        QCOMPARE(sealed->size(), 8 + plaintext.size() + 16);
        QVERIFY(sealed->startsWith(prefix));
        const auto opened = StreamSecurity::open(*sealed, hostToViewer);
        QVERIFY(!opened.failure);
        QCOMPARE(opened.counter, counter);
        QCOMPARE(opened.plaintext, plaintext);
    }

    void openRefuses_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<std::optional<Failure>>("failure");
        // "one frame" is 9 bytes, so the sealed payload under counter 7 is 33 bytes.
        const QByteArray sealed = *StreamSecurity::seal("one frame", hostToViewer, 7);
        const auto changed = [&](qsizetype at) {
            QByteArray copy = sealed;
            copy[at] = char(copy[at] ^ 0x01);
            return copy;
        };
        QTest::newRow("empty") << QByteArray() << std::optional(Failure::malformed);
        // One byte under the 25-byte minimum, so malformed.
        QTest::newRow("24 bytes") << sealed.first(24) << std::optional(Failure::malformed);
        // 25 random bytes pass the size check and reach the cipher.
        QTest::newRow("25 bytes of noise") << noise(25, 3) << std::optional(Failure::authentication);
        // Offset 7 is the counter's low byte, so counter 7 reads as 6 and the nonce changes.
        QTest::newRow("changed counter") << changed(7) << std::optional(Failure::authentication);
        // Offset 10 lies in the ciphertext, which spans bytes 8 to 16.
        QTest::newRow("changed ciphertext") << changed(10) << std::optional(Failure::authentication);
        QTest::newRow("changed tag") << changed(sealed.size() - 1) << std::optional(Failure::authentication);
        // The 32 bytes still pass the size check, but the last 16 are then taken as the tag, so
        // the cipher refuses.
        QTest::newRow("cut short") << sealed.chopped(1) << std::optional(Failure::authentication);
        QTest::newRow("intact") << sealed << std::optional<Failure>();
    }

    void openRefuses()
    {
        QFETCH(QByteArray, payload);
        QFETCH(std::optional<Failure>, failure);
        QCOMPARE(StreamSecurity::open(payload, hostToViewer).failure, failure);
    }

    void openUnderAnotherKeyFails()
    {
        const QByteArray sealed = *StreamSecurity::seal("one frame", hostToViewer, 7);
        // Another valid 32-byte key must fail as authentication, not as malformed.
        const auto other = *SymmetricKey::fromBytes(QByteArray(32, '\x01'));
        QCOMPARE(StreamSecurity::open(sealed, other).failure, std::optional(Failure::authentication));
    }

    void arbitraryBytesNeverCrash()
    {
        // Sizes cycle from 0 to 199 with a new seed each round, covering inputs both shorter and
        // longer than a greeting.
        for (quint32 round = 0; round < 500; ++round) {
            const QByteArray bytes = noise(qsizetype(round % 200), round);
            QVERIFY(!StreamSecurity::verifyHostHello(bytes));
            QVERIFY(StreamSecurity::open(bytes, hostToViewer).failure);
            // A genuine greeting with a stretch of it overwritten.
            const qsizetype stretch = 1 + round % 100;
            QByteArray mixed = knownHello;
            // Start offsets 1 to 62 keep the version byte, and the equal-length replacement keeps
            // 163 bytes, so only the signature check can reject.
            mixed.replace(1 + round % 62, stretch, noise(stretch, round));
            QVERIFY(!StreamSecurity::verifyHostHello(mixed));
        }
    }

    void constantTimeEqual_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("equal 32 bytes") << QByteArray(32, 'k') << QByteArray(32, 'k') << true;
        QTest::newRow("32 and 31 bytes") << QByteArray(32, 'k') << QByteArray(31, 'k') << false;
        // Equal length with only the last byte different must still be unequal.
        QTest::newRow("last byte differs") << QByteArray(32, 'k') << QByteArray(31, 'k') + "j" << false;
        // Two empty inputs are equal.
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    }

    void constantTimeEqual()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(StreamSecurity::constantTimeEqual(a, b), equal);
    }

    void randomBytes()
    {
        const QByteArray a = StreamSecurity::randomBytes();
        QCOMPARE(a.size(), 32);
        // Two 32-byte draws are expected to differ; a match would point to a broken generator
        // rather than chance.
        QVERIFY(a != StreamSecurity::randomBytes());
    }

    void pinnedKeyName_data()
    {
        QTest::addColumn<QString>("machineID");
        QTest::addColumn<QString>("name");
        // Grouped and plain forms of one ID map to one name.
        QTest::newRow("grouped") << "123 456 782" << "ryndo.hostkey.123456782";
        QTest::newRow("digits") << "123456782" << "ryndo.hostkey.123456782";
        // No digits means no name at all.
        QTest::newRow("no digits") << "abc" << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void pinnedKeyName()
    {
        QFETCH(QString, machineID);
        QFETCH(QString, name);
        QCOMPARE(StreamSecurity::pinnedKeyName(machineID).value_or(QString()), name);
    }

    void checkPinnedKey_data()
    {
        QTest::addColumn<QString>("machineID");
        QTest::addColumn<QByteArray>("presented");
        QTest::addColumn<PinnedKey>("result");
        // The same 32 bytes that checkPinnedKey stores below.
        const QByteArray pinned(32, '\x11');
        QTest::newRow("same key") << "123 456 782" << pinned << PinnedKey::same;
        QTest::newRow("other key") << "123456782" << QByteArray(32, '\x12') << PinnedKey::changed;
        // A presented key of another length is changed, not none.
        QTest::newRow("shorter key") << "123456782" << pinned.chopped(1) << PinnedKey::changed;
        // A valid ID with no stored entry.
        QTest::newRow("nothing pinned") << "987654321" << pinned << PinnedKey::none;
        // No digits means no name, so none.
        QTest::newRow("no digits") << "abc" << pinned << PinnedKey::none;
    }

    void checkPinnedKey()
    {
        QFETCH(QString, machineID);
        QFETCH(QByteArray, presented);
        QFETCH(PinnedKey, result);
        // Each row opens the same file in the temporary directory and stores the pin before
        // checking.
        UserDefaults defaults(config_.filePath("pins.conf"));
        defaults.setValue("ryndo.hostkey.123456782", QByteArray(32, '\x11'));
        QCOMPARE(StreamSecurity::checkPinnedKey(presented, machineID, defaults), result);
        // Checking a host that has no pin must not pin its key.
        QVERIFY(!defaults.contains("ryndo.hostkey.987654321"));
    }
};

QTEST_GUILESS_MAIN(StreamSecurityTest)
#include "stream_security_test.moc"
