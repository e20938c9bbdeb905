/*
 * Pins StreamMessage's wire format: the fixed type table and its names, fromRawValue over every
 * byte, exact encoded bytes, and decodeFrame's outcomes and leftovers for short, bad, unknown and
 * chained frames. Further slots check that a bad length stays bad as data arrives, that frames
 * come out one per call and in order under any chunking, that the largest payload round-trips,
 * that decoded payloads ignore later changes to the buffer, and that random bytes never crash
 * decoding.
 */
#include "protocol/session/stream_message.h"

#include <QTest>

#include <set>

using namespace ryn;
using Decode = StreamMessage::Decode;

Q_DECLARE_METATYPE(StreamMessage::Decode)
Q_DECLARE_METATYPE(StreamMessage::Type)

class StreamMessageTest : public QObject {
    Q_OBJECT

private slots:
    void wireBytesAreTheFixedTable()
    {
        QCOMPARE(StreamMessage::allCases.size(), size_t(36));
        std::set<int> bytes;
        for (auto type : StreamMessage::allCases)
            bytes.insert(int(type));
        // Thirty-six distinct bytes from 0x01 to 0x25 with 0x09 absent fill that range but for one
        // byte, so the table has no gaps or duplicates.
        QCOMPARE(bytes.size(), size_t(36));
        QCOMPARE(*bytes.begin(), 0x01);
        QCOMPARE(*bytes.rbegin(), 0x25);
        QVERIFY(!bytes.count(0x09));
        // Index and wire byte differ: keyEvent is case 15 but byte 0x0E, so allCases is in
        // declaration order.
        QCOMPARE(StreamMessage::allCases[15], StreamMessage::keyEvent);
        QCOMPARE(int(StreamMessage::keyEvent), 0x0E);
    }

    void namesAreTheCaseNames()
    {
        std::set<QString> names;
        for (auto type : StreamMessage::allCases)
            names.insert(StreamMessage::name(type));
        // Thirty-six distinct names means no two cases print alike in logs.
        QCOMPARE(names.size(), size_t(36));
        QCOMPARE(StreamMessage::name(StreamMessage::mouseMove), QLatin1StringView("mouseMove"));
        QCOMPARE(StreamMessage::name(StreamMessage::rtcSignal), QLatin1StringView("rtcSignal"));
    }

    void fromRawValue()
    {
        // Walks all 256 byte values against the rule written out apart from fromRawValue.
        for (int raw = 0; raw < 256; ++raw) {
            const bool known = raw >= 0x01 && raw <= 0x25 && raw != 0x09;
            const auto type = StreamMessage::fromRawValue(quint8(raw));
            QCOMPARE(type.has_value(), known);
            if (known)
                QCOMPARE(int(*type), raw);
        }
    }

    void encode_data()
    {
        QTest::addColumn<StreamMessage::Type>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        // An empty payload still makes a frame: length 1 for the type byte alone, then the type.
        QTest::newRow("empty requestIDR") << StreamMessage::requestIDR << QByteArray()
                                          << QByteArray::fromHex("0000000110");
        // The wire carries keyEvent's byte 0e, not its index; the 3-byte payload gives length 4.
        QTest::newRow("keyEvent uses its wire byte, not its index")
            << StreamMessage::keyEvent << QByteArray::fromHex("002401") << QByteArray::fromHex("000000040e002401");
        QTest::newRow("audio") << StreamMessage::audio << QByteArray("x") << QByteArray::fromHex("000000022578");
    }

    void encode()
    {
        QFETCH(StreamMessage::Type, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        QCOMPARE(StreamMessage::encodeFrame(type, payload), wire);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<StreamMessage::Decode>("outcome");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("left");

        const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
        // Fewer than four bytes cannot give a length, so nothing is consumed.
        QTest::newRow("three bytes") << hex("000000") << Decode::needMoreBytes << 0 << QByteArray() << hex("000000");
        QTest::newRow("empty") << QByteArray() << Decode::needMoreBytes << 0 << QByteArray() << QByteArray();
        // Length 5 asks for 9 bytes in all; with 6 present the buffer is left as it is.
        QTest::newRow("announced 9, holds 6") << hex("0000000517aa") << Decode::needMoreBytes << 0 << QByteArray()
                                              << hex("0000000517aa");
        // A zero length is bad and the buffer is kept unchanged, so the fault shows on every call.
        QTest::newRow("zero length") << hex("0000000010") << Decode::badFrame << 0 << QByteArray() << hex("0000000010");
        // 0x800001 is one above maxLength and is refused from the length field alone; 0x800000
        // itself is valid and waits for its body.
        QTest::newRow("one past the bound") << hex("0080000110") << Decode::badFrame << 0 << QByteArray()
                                            << hex("0080000110");
        QTest::newRow("bound itself waits") << hex("0080000010") << Decode::needMoreBytes << 0 << QByteArray()
                                            << hex("0080000010");
        // The unknown one-byte frame is dropped, then the frame of type 0x10 after it is returned
        // in the same call, leaving nothing.
        QTest::newRow("unknown 0x09 skipped in the same call")
            << hex("00000001090000000110") << Decode::frame << 0x10 << QByteArray() << QByteArray();
        // The whole unknown frame is present and dropped, so the buffer ends empty and the call
        // asks for more.
        QTest::newRow("unknown 0x09 alone") << hex("0000000309aabb") << Decode::needMoreBytes << 0 << QByteArray()
                                            << QByteArray();
        // After the unknown frame is dropped, three bytes remain, too few for a length, and they
        // stay.
        QTest::newRow("unknown 0xff then partial") << hex("00000001ff000000") << Decode::needMoreBytes << 0
                                                   << QByteArray() << hex("000000");
        // The unknown frame is gone before the zero length is found, so the leftover starts at the
        // bad frame.
        QTest::newRow("unknown then bad") << hex("00000001260000000010") << Decode::badFrame << 0 << QByteArray()
                                          << hex("0000000010");
        QTest::newRow("awaitingApproval") << hex("0000000221ff") << Decode::frame << 0x21 << hex("ff") << QByteArray();
        QTest::newRow("audio") << hex("0000000125") << Decode::frame << 0x25 << QByteArray() << QByteArray();
        // Only the first frame is taken; the four bytes that begin the next stay in the buffer.
        QTest::newRow("rtcSignal keeps the rest")
            << hex("00000002247b00000001") << Decode::frame << 0x24 << hex("7b") << hex("00000001");
    }

    void decode()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(StreamMessage::Decode, outcome);
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, left);

        const auto decoded = StreamMessage::decodeFrame(buffer);
        QCOMPARE(decoded.outcome, outcome);
        if (outcome == Decode::frame) {
            QCOMPARE(int(decoded.frame.type), type);
            QCOMPARE(decoded.frame.payload, payload);
        }
        QCOMPARE(buffer, left);
    }

    // Appending valid frames behind a zero length changes nothing: the front stays bad on every
    // call and is never consumed.
    void badFrameDoesNotHeal()
    {
        QByteArray buffer = QByteArray::fromHex("00000000");
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(StreamMessage::decodeFrame(buffer).outcome, Decode::badFrame);
            buffer.append(StreamMessage::encodeFrame(StreamMessage::ping, "12345678"));
        }
        QCOMPARE(buffer.left(4), QByteArray::fromHex("00000000"));
    }

    void twoFramesTakenOneByOne()
    {
        // Two frames in one buffer come out one per call, then the empty buffer asks for more.
        QByteArray buffer = StreamMessage::encodeFrame(StreamMessage::text, "hi")
            + StreamMessage::encodeFrame(StreamMessage::clipboard, "clip");
        auto first = StreamMessage::decodeFrame(buffer);
        QCOMPARE(first.outcome, Decode::frame);
        QCOMPARE(first.frame.type, StreamMessage::text);
        QCOMPARE(first.frame.payload, QByteArray("hi"));
        auto second = StreamMessage::decodeFrame(buffer);
        QCOMPARE(second.outcome, Decode::frame);
        QCOMPARE(second.frame.type, StreamMessage::clipboard);
        QCOMPARE(second.frame.payload, QByteArray("clip"));
        QCOMPARE(StreamMessage::decodeFrame(buffer).outcome, Decode::needMoreBytes);
        QVERIFY(buffer.isEmpty());
    }

    void largestPayloadRoundTripsAndIsIndependentOfTheBuffer()
    {
        // maxLength - 1 is the largest payload, which makes a frame of maxLength + 4 bytes.
        const QByteArray payload(int(StreamMessage::maxLength) - 1, 'z');
        QByteArray buffer = StreamMessage::encodeFrame(StreamMessage::fileData, payload);
        QCOMPARE(buffer.size(), qsizetype(StreamMessage::maxLength) + 4);
        const QByteArray last = buffer.right(1);
        // One byte short of the full frame must wait rather than fail.
        buffer.chop(1);
        QCOMPARE(StreamMessage::decodeFrame(buffer).outcome, Decode::needMoreBytes);
        buffer.append(last);
        auto decoded = StreamMessage::decodeFrame(buffer);
        QCOMPARE(decoded.outcome, Decode::frame);
        // The frame filled the buffer, so its storage went to the payload; refilling the emptied
        // buffer must leave the payload's bytes alone.
        buffer.fill('q', 16);
        QCOMPARE(decoded.frame.payload, payload);
    }

    void frameFillingTheBufferLeavesItsCopiesAlone()
    {
        QByteArray buffer = StreamMessage::encodeFrame(StreamMessage::clipboard, "clip");
        // The copy shares the buffer's data before decoding; the exchange path must leave it
        // unchanged, and the payload must survive appends to the emptied buffer.
        const QByteArray copy = buffer;
        const auto decoded = StreamMessage::decodeFrame(buffer);
        QCOMPARE(decoded.frame.payload, QByteArray("clip"));
        QVERIFY(buffer.isEmpty());
        QCOMPARE(copy, StreamMessage::encodeFrame(StreamMessage::clipboard, "clip"));
        buffer.append("more");
        QCOMPARE(decoded.frame.payload, QByteArray("clip"));
    }

    void chunkedArrivalYieldsEveryFrameOnce()
    {
        // A receive path appends chunks of any size; frames must come out whole and in order.
        QByteArray stream;
        // Fifty frames with payloads of 0, 37, 74 and so on up to 1813 bytes, each filled with its
        // index, so order and content are both checked.
        for (int i = 0; i < 50; ++i)
            stream += StreamMessage::encodeFrame(StreamMessage::frame, QByteArray(i * 37, char(i)));
        // Chunks from one byte up to larger than most frames split the stream at every kind of
        // boundary.
        for (int chunk : {1, 3, 7, 64, 1000}) {
            QByteArray buffer;
            int next = 0;
            for (qsizetype at = 0; at < stream.size(); at += chunk) {
                buffer.append(stream.mid(at, chunk));
                // Drains every complete frame after each append, as a receive path would.
                for (auto d = StreamMessage::decodeFrame(buffer); d.outcome == Decode::frame;
                     d = StreamMessage::decodeFrame(buffer)) {
                    QCOMPARE(d.frame.payload, QByteArray(next * 37, char(next)));
                    ++next;
                }
            }
            // All fifty come out once each, and nothing is left over.
            QCOMPARE(next, 50);
            QVERIFY(buffer.isEmpty());
        }
    }

    void arbitraryBytesNeverCrash()
    {
        // Pseudo-random garbage, including lengths that point past the end.
        quint32 seed = 12345;
        // A fixed seed and a linear congruential step give the same 2000 buffers of 0 to 39 bytes
        // on every run, each byte taken from the top of the state.
        for (int round = 0; round < 2000; ++round) {
            QByteArray buffer;
            const int size = int(seed % 40);
            for (int i = 0; i < size; ++i) {
                seed = seed * 1664525u + 1013904223u;
                buffer.append(char(seed >> 24));
            }
            // Takes up to ten frames per buffer, stopping at the first other outcome; the slot
            // passes as long as nothing crashes.
            for (int i = 0; i < 10 && StreamMessage::decodeFrame(buffer).outcome == Decode::frame; ++i) {
            }
        }
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(StreamMessageTest)
#include "stream_message_test.moc"
