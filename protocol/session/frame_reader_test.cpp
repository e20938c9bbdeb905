/*
 * Tests that FrameReader cuts frames out of bytes however they arrive: frames spread over many
 * fixed-size appends, reads that land in the reader's lent buffer, length fields held to a limit
 * one by one (unknown types too), and a bad length that stays bad for everything after it. Each
 * test drains the reader by calling next until it answers needMoreBytes, so a maintainer changing
 * the framing sees which case broke.
 */
#include "protocol/session/frame_reader.h"

#include <QTest>

using namespace ryn;
using Decode = StreamMessage::Decode;

// Lets Decode serve as a QTest data column in lengthsAgainstTheLimit_data and be fetched in its
// test.
Q_DECLARE_METATYPE(Decode)

namespace {

QByteArray frame(StreamMessage::Type type, const QByteArray& payload)
{
    return StreamMessage::encodeFrame(type, payload);
}

// A frame of a type no peer knows.
QByteArray unknownFrame(quint8 type, qsizetype payloadSize)
{
    // The raw byte is cast straight to a Type, so encodeFrame writes it as given; the reader has
    // to skip such a frame yet still hold its length to the limit.
    return StreamMessage::encodeFrame(StreamMessage::Type(type), QByteArray(payloadSize, 'u'));
}

} // namespace

class FrameReaderTest : public QObject {
    Q_OBJECT

private slots:
    // The 70000-byte payload needs at least eighteen 4096-byte appends before it completes, while
    // the three small frames after it can finish within one append, so both frames across reads
    // and several frames from one read are covered.
    void framesAcrossAndWithinReads()
    {
        const QByteArray bytes = frame(StreamMessage::frame, QByteArray(70000, 'v')) + frame(StreamMessage::pong, "12345678")
                               + frame(StreamMessage::requestIDR, {}) + frame(StreamMessage::cursorShape, "\x01");
        FrameReader reader;
        QList<StreamMessage::Frame> frames;
        for (qsizetype at = 0; at < bytes.size(); at += 4096) {
            reader.append(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4096, bytes.size() - at)));
            // Every outcome other than needMoreBytes must be a frame here; a badFrame would mean
            // the reader lost its place between appends.
            for (auto next = reader.next(); next.outcome != Decode::needMoreBytes; next = reader.next()) {
                QCOMPARE(next.outcome, Decode::frame);
                // The payload view is only good until the next append, so it is copied before the
                // loop appends again.
                frames.append({next.type, next.payload.toByteArray()});
            }
        }
        QCOMPARE(frames.size(), 4);
        QCOMPARE(frames[0].payload, QByteArray(70000, 'v'));
        QCOMPARE(frames[1].type, StreamMessage::pong);
        QCOMPARE(frames[2].payload, QByteArray());
        QCOMPARE(frames[3].payload, QByteArray("\x01"));
        // Nothing is left over: the last append ended exactly on a frame boundary.
        QCOMPARE(reader.buffered(), 0);
    }

    // Reads land in the reader's own buffer, as a socket fills it: once it has grown to hold a
    // frame and a read, every later read goes into the same storage.
    void readsReuseTheLentBuffer()
    {
        QByteArray bytes;
        for (int i = 0; i < 20; ++i)
            bytes += frame(StreamMessage::frame, QByteArray(70000, char('a' + i)));
        constexpr qsizetype readSize = 50000;
        FrameReader reader;
        QList<const char*> storages;
        QByteArray payloads;
        for (qsizetype at = 0; at < bytes.size(); at += readSize) {
            // Asking for readSize of room keeps at least that much spare capacity, so once the
            // buffer has grown the append below should not move the storage.
            QByteArray buffer = reader.lend(readSize);
            buffer.append(QByteArrayView(bytes).sliced(at, std::min(readSize, bytes.size() - at)));
            // Recorded after the append, this is the storage the read actually landed in.
            storages.append(buffer.constData());
            reader.received(std::move(buffer));
            for (auto next = reader.next(); next.outcome != Decode::needMoreBytes; next = reader.next())
                payloads += next.payload.first(1);
        }
        QCOMPARE(payloads, QByteArray("abcdefghijklmnopqrst"));
        // Only the later half is checked: the early reads may move the storage while the buffer
        // grows to hold a 70000-byte frame plus a 50000-byte read.
        const QList<const char*> later = storages.sliced(storages.size() / 2);
        // All later reads used the same storage exactly when every pointer equals the first one.
        QCOMPARE(later.count(later.first()), later.size());
    }

    // Each length field is held to the limit on its own, an unknown frame's too: nothing above
    // it is ever waited for.
    void lengthsAgainstTheLimit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Decode>("outcome");
        QTest::addColumn<int>("type");
        const QByteArray ping = frame(StreamMessage::ping, "12345678");
        // With the limit of 100 used in the test, a 99-byte payload passes and a 100-byte one
        // fails, so the measured length is one more than the payload.
        QTest::newRow("at the limit") << frame(StreamMessage::authProof, QByteArray(99, 'p')) << Decode::frame
                                      << int(StreamMessage::authProof);
        QTest::newRow("above the limit") << frame(StreamMessage::authProof, QByteArray(100, 'p')) << Decode::badFrame << 0;
        QTest::newRow("above the limit, not all there")
            << frame(StreamMessage::authProof, QByteArray(100, 'p')).first(8) << Decode::badFrame << 0;
        // Two unknown frames, one of them empty, are skipped and the ping after them is what comes
        // out.
        QTest::newRow("unknown types skipped") << unknownFrame(0x00, 3) + unknownFrame(0x26, 0) + ping
                                               << Decode::frame << int(StreamMessage::ping);
        QTest::newRow("unknown type above the limit") << unknownFrame(0x09, 100) + ping << Decode::badFrame << 0;
        // Four zero bytes give a length no frame has; the ping after them is never reached.
        QTest::newRow("no length") << QByteArray::fromHex("00000000") + ping << Decode::badFrame << 0;
        // Three bytes are not yet a whole length field, so the reader waits rather than refusing.
        QTest::newRow("length field cut short") << QByteArray::fromHex("000000") << Decode::needMoreBytes << 0;
    }

    void lengthsAgainstTheLimit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Decode, outcome);
        QFETCH(int, type);
        FrameReader reader;
        reader.append(bytes);
        // Every row uses a limit of 100, well below StreamMessage::maxLength.
        const FrameReader::Next next = reader.next(100);
        QCOMPARE(next.outcome, outcome);
        if (outcome == Decode::frame)
            QCOMPARE(int(next.type), type);
    }

    // A bad length never heals: whatever comes after it cannot be framed.
    void aBadLengthStaysBad()
    {
        FrameReader reader;
        reader.append(QByteArray::fromHex("00000000"));
        QCOMPARE(reader.next().outcome, Decode::badFrame);
        // A well-formed frame appended after the bad length does not bring framing back.
        reader.append(frame(StreamMessage::pong, "12345678"));
        QCOMPARE(reader.next().outcome, Decode::badFrame);
    }
};

// The tests need no application object, only the test runner.
QTEST_APPLESS_MAIN(FrameReaderTest)
#include "frame_reader_test.moc"
