/*
 * Checks SessionChannel against StreamSecurity: sealed messages open in order under rising
 * counters; a table of payloads shows which open, which are refused and which open but carry no
 * single message; and the top counter spends the receiving side. sealedAround seals any plaintext
 * directly, so it can build insides that Seal::frame never produces. sealedPayload seals a proper
 * frame and strips its header, leaving the payload that open takes.
 */
#include "protocol/session/session_channel.h"

#include "protocol/session/stream_security.h"

#include <QTest>

#include <limits>

using namespace ryn;
using Opening = SessionChannel::Opening;

Q_DECLARE_METATYPE(Opening)

namespace {

const crypto::SymmetricKey key = *crypto::SymmetricKey::fromBytes(QByteArray(32, 'k'));
const crypto::SymmetricKey otherKey = *crypto::SymmetricKey::fromBytes(QByteArray(32, 'o'));

// The payload of an `encrypted` frame sealed around any plaintext, as no peer that follows the
// protocol would seal it.
QByteArray sealedAround(const QByteArray& plaintext, quint64 counter)
{
    return *StreamSecurity::seal(plaintext, key, counter);
}

QByteArray sealedPayload(StreamMessage::Type type, const QByteArray& payload, quint64 counter,
                         const crypto::SymmetricKey& under = key)
{
    // frame returns a whole `encrypted` frame; slicing off headerSize bytes leaves the sealed
    // payload that open expects.
    QByteArray frame = *SessionChannel::Seal{under, counter}.frame(type, payload);
    return frame.sliced(StreamMessage::headerSize);
}

} // namespace

class SessionChannelTest : public QObject {
    Q_OBJECT

private slots:
    // Counters rise from 1, and what one end seals the other opens, message for message.
    void sealedMessagesOpen()
    {
        SendCounter sending;
        ReceiveCounter receiving;
        const QList<StreamMessage::Frame> messages{
            {StreamMessage::hello, "{\"w\":1920}"}, {StreamMessage::requestIDR, {}}, {StreamMessage::frame, QByteArray(70000, 'v')}};
        quint64 expected = 0;
        for (const StreamMessage::Frame& message : messages) {
            const SessionChannel::Seal seal = SessionChannel::nextSeal(key, sending);
            // nextSeal raises the counter before returning it, so the three seals carry 1, 2 and
            // 3.
            QCOMPARE(seal.counter, ++expected);
            const QByteArray frame = *seal.frame(message.type, message.payload);
            // Seal::frame must give byte for byte what sealFrame gives under the same key and
            // counter.
            QCOMPARE(frame, *StreamSecurity::sealFrame(message.type, message.payload, key, expected));
            // Sealing the payload as two halves must give the same frame as sealing it whole; for
            // the empty requestIDR payload both halves are empty.
            QCOMPARE(*seal.frame(message.type, message.payload.first(message.payload.size() / 2),
                                 message.payload.sliced(message.payload.size() / 2)),
                     frame);
            const SessionChannel::Opened opened =
                SessionChannel::open(QByteArrayView(frame).sliced(StreamMessage::headerSize), key, receiving);
            QCOMPARE(opened.outcome, Opening::message);
            QCOMPARE(opened.message.type, message.type);
            QCOMPARE(opened.message.payload, message.payload);
        }
        // After three messages the receiver has accepted counter 3, the last one sealed.
        QCOMPARE(receiving.lastAccepted, expected);
    }

    // After a message under counter 5: what opens, what is refused, and what opens under a
    // counter that then counts but carries no single message.
    void opening_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<Opening>("outcome");
        QTest::addColumn<quint64>("lastAccepted");
        const QByteArray pong = StreamMessage::encodeFrame(StreamMessage::pong, "12345678");
        QByteArray tampered = sealedPayload(StreamMessage::ping, "12345678", 6);
        // Flipping one bit of a valid payload must stop it opening, so the row expects a refusal
        // with the counter left at 5.
        tampered[12] = char(tampered[12] ^ 1);
        QTest::newRow("next counter") << sealedPayload(StreamMessage::ping, "1", 6) << Opening::message << quint64(6);
        // Gaps are allowed: counter 90 after 5 opens and becomes the last accepted.
        QTest::newRow("after a gap") << sealedPayload(StreamMessage::ping, "1", 90) << Opening::message << quint64(90);
        QTest::newRow("same counter again") << sealedPayload(StreamMessage::ping, "1", 5) << Opening::refused << quint64(5);
        QTest::newRow("earlier counter") << sealedPayload(StreamMessage::ping, "1", 2) << Opening::refused << quint64(5);
        QTest::newRow("other key") << sealedPayload(StreamMessage::ping, "1", 6, otherKey) << Opening::refused << quint64(5);
        QTest::newRow("changed byte") << tampered << Opening::refused << quint64(5);
        // One byte below minSealedSize cannot open, so it is refused and the counter stays at 5.
        QTest::newRow("too short to open") << QByteArray(StreamSecurity::minSealedSize - 1, 'x') << Opening::refused
                                           << quint64(5);
        // These rows seal raw plaintext under counter 6: each opens and raises the counter to 6,
        // yet open reports notOneMessage.
        QTest::newRow("two frames inside") << sealedAround(pong + pong, 6) << Opening::notOneMessage << quint64(6);
        QTest::newRow("bytes after the frame") << sealedAround(pong + QByteArray(1, '\0'), 6) << Opening::notOneMessage << quint64(6);
        QTest::newRow("frame cut short") << sealedAround(pong.first(pong.size() - 1), 6) << Opening::notOneMessage
                                         << quint64(6);
        // A one-byte frame whose type byte fromRawValue rejects; decodeFrame skips it, finds
        // nothing after it, and open reports notOneMessage.
        QTest::newRow("unknown type inside") << sealedAround(QByteArray::fromHex("0000000126"), 6) << Opening::notOneMessage
                                             << quint64(6);
        // A single byte is shorter than a length field, so frameExtent asks for more bytes and the
        // plaintext is not one message.
        QTest::newRow("no frame inside") << sealedAround("x", 6) << Opening::notOneMessage << quint64(6);
    }

    void opening()
    {
        QFETCH(QByteArray, payload);
        QFETCH(Opening, outcome);
        QFETCH(quint64, lastAccepted);
        ReceiveCounter counter;
        // Each row starts from a receiver that has accepted counter 5 with a hello, so every row
        // tests what comes after it.
        QCOMPARE(SessionChannel::open(sealedPayload(StreamMessage::hello, "{}", 5), key, counter).outcome, Opening::message);
        const SessionChannel::Opened opened = SessionChannel::open(payload, key, counter);
        QCOMPARE(opened.outcome, outcome);
        QCOMPARE(counter.lastAccepted, lastAccepted);
        // Only rows that open have a type to check; each of them seals a ping.
        if (outcome == Opening::message)
            QCOMPARE(opened.message.type, StreamMessage::ping);
    }

    // The last counter opens its message and spends the way in.
    void theLastCounter()
    {
        ReceiveCounter counter;
        const quint64 last = std::numeric_limits<quint64>::max();
        // The maximum quint64 counter opens like any other; afterwards spent() holds, since no
        // counter can be above it.
        QCOMPARE(SessionChannel::open(sealedPayload(StreamMessage::ping, "1", last), key, counter).outcome, Opening::message);
        QVERIFY(counter.spent());
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating a QCoreApplication.
QTEST_APPLESS_MAIN(SessionChannelTest)
#include "session_channel_test.moc"
